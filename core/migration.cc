#include "core/migration.h"

namespace tessary {

namespace {
constexpr char kCreateTables[] = R"SQL(CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_files (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  figma_file_key TEXT NOT NULL,
  name TEXT NOT NULL,
  cover_thumb_path TEXT,
  last_indexed_at TEXT,
  last_seen_version TEXT,
  total_pages INTEGER DEFAULT 0,
  total_frames INTEGER DEFAULT 0,
  sync_status TEXT DEFAULT 'idle',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_pages (
  id TEXT PRIMARY KEY,
  file_id TEXT NOT NULL,
  figma_page_id TEXT NOT NULL,
  name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0,
  frame_count INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_frames (
  id TEXT PRIMARY KEY,
  file_id TEXT NOT NULL,
  page_id TEXT NOT NULL,
  figma_node_id TEXT NOT NULL,
  name TEXT NOT NULL,
  frame_type TEXT,
  search_text TEXT,
  tags TEXT,
  thumb_path TEXT,
  image_path TEXT,
  figma_url TEXT,
  node_hash TEXT,
  parent_node_id TEXT,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_indexed_at TEXT
);

CREATE TABLE IF NOT EXISTS sync_jobs (
  id TEXT PRIMARY KEY,
  file_id TEXT,
  job_type TEXT NOT NULL,
  status TEXT NOT NULL,
  progress INTEGER DEFAULT 0,
  error_message TEXT,
  started_at TEXT,
  finished_at TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS search_events (
  id TEXT PRIMARY KEY,
  query TEXT NOT NULL,
  result_count INTEGER DEFAULT 0,
  created_at TEXT NOT NULL
);
)SQL";
}  // namespace

const std::vector<Migration>& library_migrations() {
  static const std::vector<Migration> migrations{
      {1, "create_tessary_desktop_tables", "up", kCreateTables},
  };
  return migrations;
}

}  // namespace tessary
