/*
 * Resolves the font files for the families the layout names and for the faces that draw characters
 * those families lack. Each known face lists fixed paths that are tried in order, and only when
 * none is readable is fontconfig asked for a font listed under the face's own family and style,
 * with no substitution. StandIn maps a requested family and weight to one face. StandInFile fails
 * when that face cannot be found, while FallbackFiles keeps only the faces it finds.
 */
#include "report/engine/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <stdexcept>

namespace tarnvale::report {

namespace {

// A face known by fixed file paths, tried in order, with its family and style kept for the
// fontconfig query.
struct Face {
    const char* family;  // the face's own family name, for fontconfig when no path matches
    const char* style;
    const char* package;  // the Debian package that installs it
    std::vector<const char*> paths;
};

const Face kDejaVu{"DejaVu Sans",
                   "Book",
                   "fonts-dejavu-core",
                   {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}};
const Face kDejaVuBold{"DejaVu Sans",
                       "Bold",
                       "fonts-dejavu-core",
                       {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}};
const Face kTahoma{"Tahoma", "Regular", "fonts-wine", {"/usr/share/wine/fonts/tahoma.ttf"}};
const Face kTahomaBold{"Tahoma", "Bold", "fonts-wine", {"/usr/share/wine/fonts/tahomabd.ttf"}};
// Two candidate paths: FileOf returns the first readable one, so either directory holding the file
// is accepted.
const Face kLiberation{"Liberation Sans",
                       "Regular",
                       "fonts-liberation",
                       {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}};
const Face kLiberationBold{"Liberation Sans",
                           "Bold",
                           "fonts-liberation",
                           {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                            "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"}};
// Chinese, Japanese and Korean in one face (the "Full" variant lacks Hangul).
const Face kCjk{"Droid Sans Fallback",
                "Regular",
                "fonts-droid-fallback",
                {"/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf"}};
const Face kThai{
    "Loma", "Regular", "fonts-tlwg-loma-ttf", {"/usr/share/fonts/truetype/tlwg/Loma.ttf"}};
const Face kThaiBold{
    "Loma", "Bold", "fonts-tlwg-loma-ttf", {"/usr/share/fonts/truetype/tlwg/Loma-Bold.ttf"}};
// Emoji and symbols drawn as outlines, which PDF viewers and text extraction handle well.
const Face kSymbols{"Symbola",
                    "Regular",
                    "fonts-symbola",
                    {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"}};

// The face of that family and style as fontconfig lists it, without any substitution.
std::string ListedFile(const Face& face) {
    // Returns an empty string when fontconfig lists nothing; of several matches, only the first
    // one listed is taken. Each fontconfig object created here is destroyed before the function
    // returns.
    std::string file;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(face.style));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // FcFontList lists only installed fonts that match the pattern, so an absent face yields no
    // file rather than a substitute face.
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        FcChar8* path = nullptr;
        if (set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return file;
}

// Empty when no listed path is readable and fontconfig lists no such face either.
std::string FileOf(const Face& face) {
    for (const char* path : face.paths) {
        if (access(path, R_OK) == 0) return path;
    }
    return ListedFile(face);
}

// The family is compared exactly, case included, so a family spelled any other way gets the
// default pair. Tahoma and Trebuchet MS share one pair of faces.
const Face& StandIn(std::string_view family, bool bold) {
    if (family == "Arial") return bold ? kLiberationBold : kLiberation;
    if (family == "Tahoma" || family == "Trebuchet MS") return bold ? kTahomaBold : kTahoma;
    return bold ? kDejaVuBold : kDejaVu;  // Verdana, and any other family
}

}  // namespace

std::string StandInFile(std::string_view family, bool bold) {
    const Face& face = StandIn(family, bold);
    std::string file = FileOf(face);
    // An empty file means the face was found nowhere. Throwing here stops the report rather than
    // laying it out with another face's widths.
    if (file.empty()) {
        throw std::runtime_error("the font " + std::string(face.family) + " " + face.style +
                                 " (Debian package " + face.package + "), which stands in for " +
                                 std::string(family) + ", is not installed");
    }
    return file;
}

std::vector<std::string> FallbackFiles(bool bold) {
    std::vector<std::string> files;
    // Order matters: later faces are used only for characters the earlier ones lack. Faces that
    // are not found are skipped, so the list can be empty; the CJK and symbol faces are the same
    // whichever weight is asked for.
    for (const Face* face :
         {bold ? &kDejaVuBold : &kDejaVu, &kCjk, bold ? &kThaiBold : &kThai, &kSymbols}) {
        std::string file = FileOf(*face);
        if (!file.empty()) files.push_back(std::move(file));
    }
    return files;
}

}  // namespace tarnvale::report
