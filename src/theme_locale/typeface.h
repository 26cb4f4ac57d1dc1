#pragma once

// The program's typeface, DejaVu Sans, built into the program: every text
// looks the same on Windows and Linux whatever fonts the machine has (a
// Windows without it, or Wine, would otherwise substitute its own).
namespace typeface {

inline constexpr char kFamily[] = "DejaVu Sans";

// Loads the built-in faces and makes them the application's font. Warns on
// standard error and keeps the platform's font when they cannot be loaded.
void install();

}  // namespace typeface
