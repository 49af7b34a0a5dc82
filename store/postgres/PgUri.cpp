/*
 * Parses and rewrites PostgreSQL connection URIs. Split cuts a URI into views of its scheme
 * prefix, user, host-to-database part and query parameters, and notes whether the user information
 * held a password. Join puts these parts back together, always dropping any password and dropping
 * the schema parameter when asked. ParsePgUri uses both: a redacted form for messages, the schema
 * (by default "public") and a connect form without schema. It refuses a URI that carries a
 * password anywhere.
 */
#include "store/postgres/PgUri.h"

#include <vector>

#include "store/StoreError.h"
#include "store/StoreLocation.h"

namespace tarnvale {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is. For example, "my%20schema" becomes "my
// schema".
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The parts of a URI this program looks at; the rest passes to libpq as it stands.
struct UriParts {
    std::string_view prefix;  // scheme and "://"
    std::string_view user;    // before any ":" of the user information
    bool hasUserInfo = false;
    bool passwordInUserInfo = false;
    std::string_view rest;                 // host, port and database, up to "?"
    std::vector<std::string_view> params;  // "key=value" pairs after "?"
};

UriParts Split(std::string_view uri) {
    UriParts parts;
    const size_t schemeEnd = uri.find("://");
    // Without "://" the prefix is empty and the whole URI is taken as the body.
    parts.prefix = uri.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3);
    std::string_view body = uri.substr(parts.prefix.size());
    const size_t query = body.find('?');
    std::string_view query_text;
    if (query != std::string_view::npos) {
        query_text = body.substr(query + 1);
        body = body.substr(0, query);
    }
    const size_t authorityEnd = body.find('/');
    const std::string_view authority = body.substr(0, authorityEnd);
    // The last "@" ends the user information, so an "@" inside it does not cut the authority
    // early.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parts.hasUserInfo = true;
        const std::string_view info = authority.substr(0, at);
        const size_t colon = info.find(':');
        // The user is everything before the first colon; what follows the colon is never kept.
        parts.user = info.substr(0, colon);
        parts.passwordInUserInfo = colon != std::string_view::npos;
        body = body.substr(at + 1);
    }
    parts.rest = body;
    while (!query_text.empty()) {
        const size_t amp = query_text.find('&');
        const std::string_view param = query_text.substr(0, amp);
        // Empty parameters, such as those from "&&" or a trailing "&", are dropped.
        if (!param.empty()) parts.params.push_back(param);
        if (amp == std::string_view::npos) break;
        query_text.remove_prefix(amp + 1);
    }
    return parts;
}

std::string_view Key(std::string_view param) {
    return param.substr(0, param.find('='));
}

std::string_view Value(std::string_view param) {
    const size_t eq = param.find('=');
    // A parameter without "=" has an empty value.
    return eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
}

// Joins the parts again, leaving out the password and the parameters skip names.
std::string Join(const UriParts& parts, bool keepSchema) {
    std::string out(parts.prefix);
    if (parts.hasUserInfo) {
        out += parts.user;
        out += '@';
    }
    out += parts.rest;
    // The first kept parameter follows "?" and the rest follow "&". When every parameter is
    // skipped, no "?" is written.
    char separator = '?';
    for (std::string_view param : parts.params) {
        const std::string_view key = Key(param);
        if (key == "password" || (!keepSchema && key == "schema")) continue;
        out += separator;
        out += param;
        separator = '&';
    }
    return out;
}

}  // namespace

std::string RedactPgUri(std::string_view uri) {
    return Join(Split(uri), true);
}

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

PgUri ParsePgUri(std::string_view uri) {
    const UriParts parts = Split(uri);
    PgUri result;
    // The redacted form is built before any check, so even the message for a URI that is not a
    // PostgreSQL one leaves out a password.
    result.redacted = Join(parts, true);
    if (!IsServerStoreUri(uri)) {
        throw StoreError("The store \"" + result.redacted +
                         "\" is no PostgreSQL URI (postgresql://user@host/database).");
    }
    result.hasPassword = parts.passwordInUserInfo;
    result.schema = "public";
    // A password parameter counts whatever its value, even an empty one. A later schema parameter
    // replaces an earlier one.
    for (std::string_view param : parts.params) {
        if (Key(param) == "password") result.hasPassword = true;
        if (Key(param) == "schema") result.schema = PercentDecoded(Value(param));
    }
    if (result.hasPassword) {
        throw StoreError("The store URI \"" + result.redacted +
                         "\" holds a password. Leave it out and put it in the PGPASSWORD "
                         "environment variable or in ~/.pgpass instead, where others cannot "
                         "read it.");
    }
    if (result.schema.empty()) {
        throw StoreError("The store URI \"" + result.redacted + "\" names an empty schema.");
    }
    // The connect form leaves out the schema parameter as well as the password; the schema travels
    // only in result.schema.
    result.connect = Join(parts, false);
    return result;
}

}  // namespace tarnvale
