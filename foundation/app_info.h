#pragma once

namespace tessary {

inline constexpr const char kProductName[] = "Tessary";
inline constexpr const char kProductVersion[] = "0.1.11";
inline constexpr const char kAppIdentifier[] = "app.tessary.desktop";
inline constexpr const char kMainWindowLabel[] = "main";
inline constexpr int kInitialWidth = 1180;
inline constexpr int kInitialHeight = 820;
inline constexpr int kMinWidth = 960;
inline constexpr int kMinHeight = 680;
inline constexpr const char kLibraryDatabaseFile[] = "tessary-desktop.db";
inline constexpr const char kAppOrigin[] = "tessary://app";
inline constexpr const char kAppIndexUrl[] = "tessary://app/index.html";

}  // namespace tessary
