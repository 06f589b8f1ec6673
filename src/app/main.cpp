/*
 * Hands the command line to main_app and returns its exit code.
 */
#include "app/app.h"

int main(int argc, char** argv) { return main_app(argc, argv); }
