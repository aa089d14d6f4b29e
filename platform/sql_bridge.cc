#include "platform/sql_bridge.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

namespace tessary {
namespace {
using nlohmann::json;
constexpr std::string_view kSchemePrefix = "sqlite:";

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Error sqlite_error(sqlite3* db, std::string_view context = {}) {
  std::string text = context.empty() ? std::string() : std::string(context) + ": ";
  text += sqlite3_errmsg(db);
  return fail(std::move(text));
}

void append_json_string(std::string& out, const char* text, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run_start = 0;
  for (size_t i = 0; i < size; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text + run_start, size - run_start);
  out.push_back('"');
}

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_integer(std::string& out, sqlite3_int64 value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

Result<Statement> prepare_one(sqlite3* db, const std::string& query) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK) {
    return sqlite_error(db);
  }
  Statement statement(raw);
  for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
    if (*p != ';' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') {
      return fail("Only one statement can be run per call");
    }
  }
  if (!statement) return fail("The query holds no statement");
  return statement;
}

Status bind_values(sqlite3* db, sqlite3_stmt* statement, const json& values) {
  if (!values.is_null() && !values.is_array()) return fail("Query values must be an array");
  int count = sqlite3_bind_parameter_count(statement);
  for (int i = 1; i <= count; ++i) {
    size_t index = static_cast<size_t>(i - 1);
    if (const char* name = sqlite3_bind_parameter_name(statement, i); name != nullptr) {
      size_t number = 0;
      auto parsed = std::from_chars(name + 1, name + std::char_traits<char>::length(name), number);
      if (parsed.ec != std::errc() || *parsed.ptr != '\0' || number == 0) {
        return fail(std::string("Unsupported parameter ") + name + "; use $1…$n");
      }
      index = number - 1;
    }
    if (values.is_null() || index >= values.size()) {
      return fail("Missing value for parameter $" + std::to_string(index + 1));
    }
    const json& value = values[index];
    int rc = SQLITE_OK;
    if (value.is_null()) {
      rc = sqlite3_bind_null(statement, i);
    } else if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(statement, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (value.is_boolean()) {
      rc = sqlite3_bind_int(statement, i, value.get<bool>() ? 1 : 0);
    } else if (value.is_number_integer()) {
      rc = sqlite3_bind_int64(statement, i, value.get<int64_t>());
    } else if (value.is_number()) {
      rc = sqlite3_bind_double(statement, i, value.get<double>());
    } else {
      std::string text = value.dump();
      rc = sqlite3_bind_text64(statement, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return sqlite_error(db);
  }
  return ok_status();
}

Result<std::string> step_statement(sqlite3* db, sqlite3_stmt* statement, const json& values) {
  if (auto bound = bind_values(db, statement, values); !bound) return fail(bound.error());
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return sqlite_error(db);
  std::string out = "{\"rowsAffected\":";
  append_integer(out, sqlite3_changes64(db));
  out += ",\"lastInsertId\":";
  append_integer(out, sqlite3_last_insert_rowid(db));
  out += "}";
  return out;
}

Result<std::string> run_execute(sqlite3* db, const std::string& query, const json& values) {
  auto statement = prepare_one(db, query);
  if (!statement) return fail(statement.error());
  return step_statement(db, statement.value().get(), values);
}

std::string now_iso() {
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}
}  // namespace

SqlBridge::SqlBridge(std::filesystem::path folder, std::string bound_address, std::vector<Migration> migrations)
    : folder_(std::move(folder)), bound_address_(std::move(bound_address)), migrations_(std::move(migrations)) {}

SqlBridge::~SqlBridge() = default;

sqlite3* SqlBridge::connection(const std::string& address) const {
  auto it = connections_.find(address);
  return it == connections_.end() ? nullptr : it->second.get();
}

Result<sqlite3*> SqlBridge::open_connection(const std::string& address) {
  if (auto* db = connection(address)) return db;
  if (address.rfind(kSchemePrefix, 0) != 0) return fail("Unsupported database address: " + address);
  std::string name = address.substr(kSchemePrefix.size());
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail("The database address must name a file in the application folder: " + address);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return fail("Could not create " + folder_.string() + ": " + ec.message());
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2((folder_ / name).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return fail(db ? sqlite3_errmsg(db.get()) : "out of memory");
  if (address == bound_address_) {
    if (auto migrated = apply_migrations(db.get()); !migrated) return fail(migrated.error());
  }
  sqlite3* handle = db.get();
  connections_.emplace(address, std::move(db));
  return handle;
}

Status SqlBridge::apply_migrations(sqlite3* db) {
  constexpr char kRecordTable[] =
      "CREATE TABLE IF NOT EXISTS _tessary_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
      "kind TEXT NOT NULL, applied_at TEXT NOT NULL)";
  if (sqlite3_exec(db, kRecordTable, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db, "migration");
  for (const auto& migration : migrations_) {
    Statement check;
    {
      auto prepared = prepare_one(db, "SELECT 1 FROM _tessary_migrations WHERE version = ?");
      if (!prepared) return fail(prepared.error());
      check = std::move(prepared.value());
    }
    sqlite3_bind_int(check.get(), 1, migration.version);
    if (sqlite3_step(check.get()) == SQLITE_ROW) continue;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return sqlite_error(db, "migration " + std::to_string(migration.version));
    }
    bool ok = sqlite3_exec(db, migration.sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
      auto recorded = run_execute(db,
                                  "INSERT INTO _tessary_migrations (version, description, kind, applied_at) "
                                  "VALUES ($1, $2, $3, $4)",
                                  json::array({migration.version, migration.description, migration.kind, now_iso()}));
      ok = recorded.ok();
    }
    if (!ok) {
      Error error = sqlite_error(db, "migration " + std::to_string(migration.version));
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return error;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      Error error = sqlite_error(db, "migration " + std::to_string(migration.version));
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return error;
    }
  }
  return ok_status();
}

Result<std::string> SqlBridge::load(const std::string& address) {
  auto db = open_connection(address);
  if (!db) return fail(db.error());
  return json(address).dump();
}

Result<std::string> SqlBridge::execute(const std::string& address, const std::string& query, const json& values) {
  auto* db = connection(address);
  if (db == nullptr) return fail("The database " + address + " is not loaded");
  return run_execute(db, query, values);
}

Result<std::string> SqlBridge::select(const std::string& address, const std::string& query, const json& values) {
  auto* db = connection(address);
  if (db == nullptr) return fail("The database " + address + " is not loaded");
  auto prepared = prepare_one(db, query);
  if (!prepared) return fail(prepared.error());
  sqlite3_stmt* statement = prepared.value().get();
  if (auto bound = bind_values(db, statement, values); !bound) return fail(bound.error());

  int columns = sqlite3_column_count(statement);
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    std::string key;
    const char* name = sqlite3_column_name(statement, c);
    append_json_string(key, name, std::char_traits<char>::length(name));
    key.push_back(':');
    keys.push_back(std::move(key));
  }
  std::string out = "[";
  int rc;
  bool first_row = true;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    if (!first_row) out.push_back(',');
    first_row = false;
    out.push_back('{');
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out.push_back(',');
      out += keys[static_cast<size_t>(c)];
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: append_integer(out, sqlite3_column_int64(statement, c)); break;
        case SQLITE_FLOAT: append_number(out, sqlite3_column_double(statement, c)); break;
        case SQLITE_NULL: out += "null"; break;
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, c));
          int size = sqlite3_column_bytes(statement, c);
          out.push_back('[');
          for (int b = 0; b < size; ++b) {
            if (b > 0) out.push_back(',');
            append_integer(out, bytes[b]);
          }
          out.push_back(']');
          break;
        }
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          append_json_string(out, text, static_cast<size_t>(sqlite3_column_bytes(statement, c)));
        }
      }
    }
    out.push_back('}');
  }
  if (rc != SQLITE_DONE) return sqlite_error(db);
  out.push_back(']');
  return out;
}

Result<std::string> SqlBridge::batch(const std::string& address, const json& statements) {
  auto* db = connection(address);
  if (db == nullptr) return fail("The database " + address + " is not loaded");
  if (!statements.is_array()) return fail("A batch must be an array of statements");
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  std::string out = "[";
  // A save repeats a few statements thousands of times: each is prepared once per batch.
  std::unordered_map<std::string, Statement> prepared;
  for (size_t i = 0; i < statements.size(); ++i) {
    const json& item = statements[i];
    Result<std::string> result = fail("Each batch statement needs a query");
    if (item.is_object() && item.contains("query") && item["query"].is_string()) {
      const auto& query = item["query"].get_ref<const std::string&>();
      auto cached = prepared.find(query);
      if (cached == prepared.end()) {
        auto statement = prepare_one(db, query);
        if (statement) cached = prepared.emplace(query, std::move(statement.value())).first;
        else result = fail(statement.error());
      } else {
        sqlite3_reset(cached->second.get());
        sqlite3_clear_bindings(cached->second.get());
      }
      if (cached != prepared.end()) {
        auto values = item.find("values");
        result = step_statement(db, cached->second.get(), values == item.end() ? json() : *values);
      }
    }
    if (!result) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(result.error());
    }
    if (i > 0) out.push_back(',');
    out += result.value();
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error = sqlite_error(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
  }
  out.push_back(']');
  return out;
}

Result<std::string> SqlBridge::close(const std::string& address) {
  bool closed = connections_.erase(address) > 0;
  return std::string(closed ? "true" : "false");
}

Result<std::string> SqlBridge::handle_message(std::string_view message_json) {
  json message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return fail("The SQL bridge expects a JSON object");
  auto op = message.value("op", std::string());
  auto address = message.value("db", std::string());
  try {
    if (op == "load") return load(address);
    if (op == "execute") return execute(address, message.value("query", std::string()), message.value("values", json()));
    if (op == "select") return select(address, message.value("query", std::string()), message.value("values", json()));
    if (op == "batch") return batch(address, message.value("statements", json()));
    if (op == "close") return close(address);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  return fail("Unknown SQL bridge operation: " + op);
}

}  // namespace tessary
