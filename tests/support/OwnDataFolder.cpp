// Every test program keeps its run journal (and settings) in a data folder of its own, removed when
// it ends, so that a run made by a test never reaches the user's journal: TApps journals every
// writing run into the default journal unless told otherwise.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class OwnDataFolder {
  public:
    OwnDataFolder() {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "tarnvale-test-data-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path_ = pattern;
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
        // Nor may a test read or write the user's settings.
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        // A journal named in the shell that starts the tests is not theirs either.
        unsetenv("TARNVALE_JOURNAL");
    }
    ~OwnDataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

  private:
    std::string path_;
};

const OwnDataFolder ownDataFolder;

}  // namespace
