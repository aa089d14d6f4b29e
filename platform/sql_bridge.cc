#include "platform/sql_bridge.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <simdjson.h>
#include <system_error>
#include <unordered_map>

#include "core/big_buffer.h"

namespace tessary {
namespace {
using simdjson::dom::element;
using simdjson::dom::element_type;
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

// A statement's values: null (none) or an array. Strings are bound without a copy: they live in
// the parsed message until the statement has run.
Status bind_values(sqlite3* db, sqlite3_stmt* statement, const std::optional<element>& values) {
  std::vector<element> items;
  simdjson::dom::array list;
  if (values && values->get_array().get(list) == simdjson::SUCCESS) {
    for (element item : list) items.push_back(item);
  } else if (values && !values->is_null()) {
    return fail("Query values must be an array");
  }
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
    if (index >= items.size()) return fail("Missing value for parameter $" + std::to_string(index + 1));
    const element& value = items[index];
    int rc = SQLITE_OK;
    switch (value.type()) {
      case element_type::NULL_VALUE: rc = sqlite3_bind_null(statement, i); break;
      case element_type::STRING: {
        std::string_view text = value.get_string().value_unsafe();
        rc = sqlite3_bind_text64(statement, i, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      case element_type::BOOL: rc = sqlite3_bind_int(statement, i, value.get_bool().value_unsafe() ? 1 : 0); break;
      case element_type::INT64: rc = sqlite3_bind_int64(statement, i, value.get_int64().value_unsafe()); break;
      // Above the largest 64-bit signed integer: kept as the nearest double rather than wrapped.
      case element_type::UINT64:
        rc = sqlite3_bind_double(statement, i, static_cast<double>(value.get_uint64().value_unsafe()));
        break;
      case element_type::DOUBLE: rc = sqlite3_bind_double(statement, i, value.get_double().value_unsafe()); break;
      default: {
        // Arrays and objects are stored as their JSON text.
        std::string text = simdjson::minify(value);
        rc = sqlite3_bind_text64(statement, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    if (rc != SQLITE_OK) return sqlite_error(db);
  }
  return ok_status();
}

Result<std::string> step_statement(sqlite3* db, sqlite3_stmt* statement) {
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

Result<std::string> run_statement(sqlite3* db, sqlite3_stmt* statement, const std::optional<element>& values) {
  if (auto bound = bind_values(db, statement, values); !bound) return fail(bound.error());
  return step_statement(db, statement);
}

// A text member of a message object, or "" when it is missing or not text.
std::string_view text_member(const element& object, const char* key) {
  std::string_view text;
  if (object[key].get(text) != simdjson::SUCCESS) return {};
  return text;
}

// A member of a message object, if it has one.
std::optional<element> member(const element& object, const char* key) {
  element value;
  if (object[key].get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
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
    : folder_(std::move(folder)),
      bound_address_(std::move(bound_address)),
      migrations_(std::move(migrations)),
      parser_(std::make_unique<simdjson::dom::parser>()) {}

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
      auto record = prepare_one(db,
                                "INSERT INTO _tessary_migrations (version, description, kind, applied_at) "
                                "VALUES (?, ?, ?, ?)");
      std::string applied_at = now_iso();
      ok = record.ok() && sqlite3_bind_int(record.value().get(), 1, migration.version) == SQLITE_OK &&
           sqlite3_bind_text(record.value().get(), 2, migration.description.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_bind_text(record.value().get(), 3, migration.kind.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_bind_text(record.value().get(), 4, applied_at.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
           step_statement(db, record.value().get()).ok();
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
  std::string out;
  append_json_string(out, address.data(), address.size());
  return out;
}

namespace {
Result<std::string> run_execute(sqlite3* db, const std::string& query, const std::optional<element>& values) {
  auto statement = prepare_one(db, query);
  if (!statement) return fail(statement.error());
  return run_statement(db, statement.value().get(), values);
}

// A listing can run to hundreds of megabytes. Past a few megabytes its text grows in doubling
// steps backed by huge pages: touching fresh memory page by page costs more than writing it.
void make_room_for_rows(std::string& out) {
  constexpr size_t kBig = 4u << 20;
  constexpr size_t kHeadroom = 1u << 20;
  if (out.size() >= kBig) make_room(out, kHeadroom);
}

Result<std::string> run_select(sqlite3* db, const std::string& query, const std::optional<element>& values) {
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
    make_room_for_rows(out);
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

// A batch statement's text: its own "query" text, or the text at position "query" of the
// message's "queries" (a save sends the text it repeats for every frame once).
std::optional<std::string_view> batch_query(const element& item, const std::vector<std::string_view>& queries) {
  element query;
  if (!item.is_object() || item["query"].get(query) != simdjson::SUCCESS) return std::nullopt;
  std::string_view text;
  if (query.get(text) == simdjson::SUCCESS) return text;
  uint64_t position = 0;
  if (query.get(position) == simdjson::SUCCESS && position < queries.size()) return queries[position];
  return std::nullopt;
}

Result<std::string> run_batch(sqlite3* db, const std::optional<element>& statements,
                              const std::optional<element>& query_texts) {
  simdjson::dom::array list;
  if (!statements || statements->get_array().get(list) != simdjson::SUCCESS) {
    return fail("A batch must be an array of statements");
  }
  std::vector<std::string_view> queries;
  if (simdjson::dom::array texts; query_texts && query_texts->get_array().get(texts) == simdjson::SUCCESS) {
    for (element text : texts) {
      std::string_view query;
      if (text.get(query) != simdjson::SUCCESS) return fail("A batch's queries must be texts");
      queries.push_back(query);
    }
  }
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  std::string out = "[";
  // A save repeats a few statements thousands of times: each is prepared once per batch.
  std::unordered_map<std::string_view, Statement> prepared;
  bool first = true;
  for (element item : list) {
    Result<std::string> result = fail("Each batch statement needs a query");
    if (auto query = batch_query(item, queries)) {
      auto cached = prepared.find(*query);
      if (cached == prepared.end()) {
        auto statement = prepare_one(db, std::string(*query));
        if (statement) cached = prepared.emplace(*query, std::move(statement.value())).first;
        else result = fail(statement.error());
      } else {
        sqlite3_reset(cached->second.get());
        sqlite3_clear_bindings(cached->second.get());
      }
      if (cached != prepared.end()) result = run_statement(db, cached->second.get(), member(item, "values"));
    }
    if (!result) {
      prepared.clear();
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(result.error());
    }
    if (!first) out.push_back(',');
    first = false;
    out += result.value();
  }
  prepared.clear();
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error = sqlite_error(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<std::string> SqlBridge::close(const std::string& address) {
  bool closed = connections_.erase(address) > 0;
  return std::string(closed ? "true" : "false");
}

Result<std::string> SqlBridge::handle_message(std::string_view message_json) {
  return run_message(message_json, /*padded=*/false);
}

Result<std::string> SqlBridge::handle_owned_message(std::string& message_json) {
  bool padded = message_json.capacity() - message_json.size() >= simdjson::SIMDJSON_PADDING;
  return run_message(message_json, padded);
}

Result<std::string> SqlBridge::run_message(std::string_view message_json, bool padded) {
  element message;
  // Unpadded text is copied into the parser's own padded buffer first.
  if (parser_->parse(message_json.data(), message_json.size(), /*realloc_if_needed=*/!padded).get(message) !=
          simdjson::SUCCESS ||
      !message.is_object()) {
    return fail("The SQL bridge expects a JSON object");
  }
  std::string op(text_member(message, "op"));
  std::string address(text_member(message, "db"));
  try {
    if (op == "load") return load(address);
    if (op == "close") return close(address);
    if (op == "execute" || op == "select" || op == "batch") {
      auto* db = connection(address);
      if (db == nullptr) return fail("The database " + address + " is not loaded");
      if (op == "batch") return run_batch(db, member(message, "statements"), member(message, "queries"));
      std::string query(text_member(message, "query"));
      return op == "execute" ? run_execute(db, query, member(message, "values"))
                             : run_select(db, query, member(message, "values"));
    }
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  return fail("Unknown SQL bridge operation: " + op);
}

}  // namespace tessary
