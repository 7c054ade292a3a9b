/*
 * Gives tests their own SQLite connection and a temporary tap on a logger, both undone by their
 * destructors. RawDb reports SQL errors as non-fatal test failures, so the test runs on, and its
 * single-value and single-column readers are built on rows(). LogCapture changes the logger it is
 * given: it mutes the present sinks, adds one that writes to a string, and puts the old state back
 * at the end, so the logger must outlive it.
 */
#pragma once

// Helpers for the store tests: a bare SQLite connection to inspect or tamper with
// the database file, and a capture of diagnostic log lines.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace quarvel::testing {

// A plain connection of its own, as another process would hold it.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // Non-fatal, because the fatal gtest macros return from the function and cannot be used in a
      // constructor.
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  // A copy would close the same handle a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
    }
    // Runs on success too: error is then null, which sqlite3_free ignores.
    sqlite3_free(error);
  }

  // Every row of the result, each value as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // Copies the text at once, as the next step or finalize invalidates the pointer.
        row.emplace_back(text != nullptr ? text : "NULL");
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string value(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? std::string("<none>") : r[0][0];
  }

  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> out;
    for (auto& row : rows(sql)) out.push_back(row.at(0));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Collects the lines a diagnostic logger writes while it lives ("level|message").
class LogCapture {
 public:
  explicit LogCapture(spdlog::logger& logger,
                      spdlog::level::level_enum level = spdlog::level::debug)
      : logger_(logger), saved_level_(logger.level()) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink_->set_pattern("%l|%v");
    // Keep stderr quiet while capturing.
    for (auto& sink : logger_.sinks()) {
      // Each sink's level is kept with it for the destructor. This loop must run before sink_ is
      // added, or the capture would mute itself.
      silenced_.emplace_back(sink, sink->level());
      sink->set_level(spdlog::level::off);
    }
    logger_.sinks().push_back(sink_);
    // The logger filters before its sinks do, so lines below this level never reach the stream.
    logger_.set_level(level);
  }
  ~LogCapture() {
    auto& sinks = logger_.sinks();
    // Removes by pointer, so only this capture's sink goes and the order of the others stays.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    for (auto& [sink, level] : silenced_) sink->set_level(level);
    logger_.set_level(saved_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    // A message that holds a newline comes back as several entries, and only the first has the
    // level prefix.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear() { stream_.str({}); }

 private:
  spdlog::logger& logger_;
  spdlog::level::level_enum saved_level_;
  // Declared before sink_, which keeps a reference to it: members are destroyed in reverse order,
  // so the stream goes last.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::vector<std::pair<spdlog::sink_ptr, spdlog::level::level_enum>> silenced_;
};

}  // namespace quarvel::testing
