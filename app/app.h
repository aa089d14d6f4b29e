#pragma once

namespace tessary {

// Wires the native core together and runs the window until the user quits.
int run(int argc, char** argv);

}  // namespace tessary
