#pragma once

#include <filesystem>

// The app's files are the designer's alone: nobody else on the machine reads the library, the
// sessions or the pictures.
namespace tessary {

// Every file the process creates from here on is its owner's only (0600, folders 0700).
void keep_new_files_private();

// Takes group and other access away from `root` and everything below it that the process owns:
// what earlier versions left readable. Links are not followed. Gives how many entries changed.
size_t make_tree_private(const std::filesystem::path& root);

}  // namespace tessary
