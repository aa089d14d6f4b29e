#include "app/app.h"

int main(int argc, char** argv) { return tessary::run(argc, argv); }
