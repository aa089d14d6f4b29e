#pragma once

namespace tessary {

inline constexpr const char kProductName[] = "Tessary";
// The build's version, from the project line of the top CMakeLists.txt.
inline constexpr const char kProductVersion[] = TESSARY_VERSION;
inline constexpr unsigned kVersionMajor = TESSARY_VERSION_MAJOR;
inline constexpr unsigned kVersionMinor = TESSARY_VERSION_MINOR;
inline constexpr unsigned kVersionPatch = TESSARY_VERSION_PATCH;
inline constexpr const char kAppIdentifier[] = "app.tessary.desktop";
inline constexpr const char kMainWindowLabel[] = "main";
inline constexpr int kInitialWidth = 1180;
inline constexpr int kInitialHeight = 820;
inline constexpr int kMinWidth = 640;
inline constexpr int kMinHeight = 560;
inline constexpr const char kLibraryDatabaseFile[] = "tessary-desktop.db";
inline constexpr const char kAppOrigin[] = "tessary://app";
inline constexpr const char kAppIndexUrl[] = "tessary://app/index.html";

}  // namespace tessary
