#pragma once
// A thin owner of one SQLite connection and its prepared statements. Errors
// come back as values carrying SQLite's own message.

#include "common/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sonavell::devserver {

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
    Statement& bind(int index, bool flag) { return bind(index, static_cast<std::int64_t>(flag)); }
    Statement& bind(int index, double number);
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, const std::optional<double>& number);

    // One step: true while a row is available, false once done.
    ErrorOr<bool> step();
    // Runs to completion, ignoring rows.
    ErrorOr<void> run();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// Thread contract: one Database may be used from one thread at a time; the
// data store serialises its users with its own lock.
class Database {
public:
    static ErrorOr<Database> open(const std::string& path);
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    ErrorOr<Statement> prepare(std::string_view sql);
    ErrorOr<void> execute(std::string_view sql);
    std::int64_t changes() const;

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    sqlite3* m_db = nullptr;
};

} // namespace sonavell::devserver
