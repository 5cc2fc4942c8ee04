#pragma once
// The application's identity and package information, fixed at build time.
namespace velto {

inline constexpr const char* kProductName = "Velto";
inline constexpr const char* kProductVersion = "0.1.0";
inline constexpr const char* kPackageName = "velto";
inline constexpr const char* kPackageDescription = "Velto: terminales y agentes de código";
inline constexpr const char* kPackageAuthors = "Velto developers";
inline constexpr const char* kBundleIdentifier = "dev.velto.desktop";

}  // namespace velto
