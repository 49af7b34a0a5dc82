#pragma once

#include <string>
#include <string_view>

namespace tarnvale {

// A PostgreSQL store URI taken apart for the connection. Beside libpq's own parameters it
// takes one of ours, "schema": the schema that holds Tracking and SystemParametersBackEnd
// (default "public"), e.g. postgresql://clerk@db.shop.lan/orders?schema=shop2.
struct PgUri {
    std::string connect;   // what libpq is given: the URI without "schema"
    std::string schema;    // unquoted name
    std::string redacted;  // for messages and lists: the URI without any password
    bool hasPassword = false;
};

// Throws StoreError naming the (redacted) URI when it cannot be used: no "postgresql://" or
// "postgres://" scheme, an empty schema, or a password in it. A password belongs in
// PGPASSWORD or ~/.pgpass: a command line or a settings file shows it to anyone who looks.
[[nodiscard]] PgUri ParsePgUri(std::string_view uri);

// The URI with any password in it left out (user:secret@ becomes user@, password=... goes).
[[nodiscard]] std::string RedactPgUri(std::string_view uri);

// A name as a quoted SQL identifier: "Tracking", "my""schema".
[[nodiscard]] std::string QuoteIdentifier(std::string_view name);

}  // namespace tarnvale
