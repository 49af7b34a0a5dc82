/*
 * Builds each CSV row in a string and writes it to the file when the row ends. Field adds the
 * separator and any quoting, while the typed methods only format their value and pass it to Field.
 * The calls go Field for each value, EndRow for each row, then Finish once. Write errors after
 * opening show up only in Finish, and fields not closed by EndRow are dropped.
 */
#pragma once

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "import/CivilDate.h"
#include "import/Currency.h"
#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

// Writes one CSV file as RFC 4180 asks: fields quoted when they hold a comma, a quote mark or a
// line break, quote marks doubled, rows ended by CRLF, UTF-8.
class CsvWriter {
  public:
    explicit CsvWriter(const std::filesystem::path& path)
        : path_(path), out_(path, std::ios::binary) {
        if (!out_) Fail();
    }
    void Field(std::string_view utf8) {
        if (!first_) line_.push_back(',');
        first_ = false;
        // Example: a"b is written as "a""b", while a field without those characters is written
        // bare.
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
            line_.append(utf8);
            return;
        }
        line_.push_back('"');
        for (char c : utf8) {
            if (c == '"') line_.push_back('"');
            line_.push_back(c);
        }
        line_.push_back('"');
    }
    void Text(std::string_view cp1252) { Field(Cp1252ToUtf8(cp1252)); }
    void Int(int64_t value) { Field(std::to_string(value)); }
    void Money(Currency value) { Field(value.ToFixedText()); }
    void Date(CivilDate value) { Field(value.ToIsoText()); }
    void Weight(double value) {
        char buffer[64];
        // Example: 0.1 prints as 0.1, the shortest text that reads back as the same double.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
        Field(std::string_view(buffer, result.ptr - buffer));
    }
    void EndRow() {
        line_ += "\r\n";
        // The stream's result is not checked here; a failed write leaves the stream failed, and
        // Finish reports it.
        out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        line_.clear();
        first_ = true;
    }
    void Finish() {
        out_.flush();
        out_.close();
        if (!out_) Fail();
    }

  private:
    [[noreturn]] void Fail() {
        throw TarnvaleError("Cannot write the export file \"" + path_.string() +
                            "\": " + std::strerror(errno));
    }
    std::filesystem::path path_;
    std::ofstream out_;
    std::string line_;
    bool first_ = true;
};

}  // namespace tarnvale
