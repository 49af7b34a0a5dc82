/*
 * Chooses and addresses the journal that records writing runs. File stores use a file journal at a
 * given path, which DefaultJournalPath picks from the environment; PostgreSQL stores use the
 * server database itself. The code also gives each store the identity its runs are journaled
 * under, hashes data files, and packs a finished run's counts into a fixed array.
 * RunJournal::WriteRun keeps the call order for a whole run: BeginRun yields the id, then the
 * changes are written, then FinishRun.
 */
#include <QCryptographicHash>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <memory>

#ifdef TARNVALE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include "import/Errors.h"
#include "store/StoreLocation.h"
#include "store/journal/RunJournal.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/ServerJournal.h"
#include "store/sqlite/FileJournal.h"

namespace tarnvale {

std::string DefaultJournalPath() {
    // An empty variable counts as unset. TARNVALE_JOURNAL is taken as the full path; otherwise the
    // base is XDG_DATA_HOME, then HOME's .local/share, then the working directory, each with
    // tarnvale/journal.db below it.
    if (const char* forced = std::getenv("TARNVALE_JOURNAL"); forced && *forced) return forced;
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::current_path();
    }
    return (base / "tarnvale" / "journal.db").string();
}

std::string StoreIdentity(const StoreConnection& store) {
    return store.Identity();
}

std::string CanonicalFilePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    // canonical() fails for a path that does not exist. The fallback makes the path absolute and
    // drops "." and ".." lexically, so "./a/../b.db" becomes the absolute path of b.db.
    if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
    return canonical.string();
}

std::string FileSha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError("The data file \"" + path +
                        "\" cannot be read: " + file.errorString().toStdString() + ".");
    }
#ifdef TARNVALE_HAVE_OPENSSL
    // libcrypto uses the processor's SHA instructions: about ten times Qt's own digest, which
    // matters for a file of a million lines hashed before every writing run.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // The file is read in 1 MiB chunks. A read of 0 ends the loop at end of file, while a negative
    // one marks an error, which is checked after the digest.
    std::vector<char> buffer(1 << 20);
    qint64 n;
    while ((n = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0) {
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    const QByteArray result(reinterpret_cast<const char*>(digest), static_cast<int>(length));
#else
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file to its end, and its failure is turned into the same n < 0 test used
    // by the other branch.
    const qint64 n = hash.addData(&file) ? 0 : -1;
    const QByteArray result = hash.result();
#endif
    if (n < 0) {
        throw FileError("The data file \"" + path +
                        "\" cannot be read: " + file.errorString().toStdString() + ".");
    }
    // Returns the digest as lowercase hex, 64 characters for SHA-256.
    return result.toHex().toStdString();
}

std::array<int64_t, 14> FinishedRunValues(const RunCounters& counters, int64_t rowsWritten,
                                          int64_t runId) {
    const RunNoteCounts& notes = counters.notes;
    // A std::array has no field names, so it is read by position: rowsWritten is sixth, and runId
    // comes last after the thirteen counts.
    return {counters.trans,
            counters.shipments,
            counters.missing,
            counters.returns,
            counters.adjmnts,
            rowsWritten,
            counters.unreadableDates,
            notes.datesAsToday,
            notes.cutAmounts,
            notes.cutWeights,
            notes.cutDates,
            notes.cutTexts,
            notes.unreadableCharacters,
            runId};
}

int64_t RunJournal::WriteRun(const RunHeader& header, const RunCounters& counters,
                             const std::vector<RowChange>& changes) {
    const int64_t runId = BeginRun(header);
    WriteChanges(runId, 1, changes);
    // The count written is the number of change records, so one row written by two stages counts
    // twice.
    FinishRun(runId, counters, static_cast<int64_t>(changes.size()));
    return runId;
}

std::unique_ptr<RunJournal> JournalForRun(StoreConnection& store, const std::string& journalPath) {
    // A server store keeps its journal in its own database and has no use for the file.
    if (PgConnection* server = store.Server()) return std::make_unique<ServerJournal>(*server);
    return std::make_unique<FileJournal>(store, journalPath);
}

std::unique_ptr<JournalReader> JournalOf(StoreConnection& store, const std::string& journalPath) {
    if (PgConnection* server = store.Server()) return std::make_unique<ServerJournal>(*server);
    return std::make_unique<FileJournalReader>(journalPath);
}

StoreJournal JournalOfStore(const std::string& storeText, const std::string& journalPath) {
    StoreJournal found;
    if (IsServerStoreUri(storeText)) {
        // Only a server store is opened, and its connection is kept in the result so it lives as
        // long as the journal made from it. A file store is named by its canonical path without
        // being opened.
        found.store = std::make_unique<StoreConnection>();
        found.store->Open(storeText);
        found.identity = StoreIdentity(*found.store);
        found.journal = JournalOf(*found.store, journalPath);
    } else {
        found.identity = CanonicalFilePath(storeText);
        found.journal = std::make_unique<FileJournalReader>(journalPath);
    }
    return found;
}

}  // namespace tarnvale
