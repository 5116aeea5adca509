/*
 * Hands the arguments to process_main and exits with its result.
 */
#include "main/app_main.hpp"

int main(int argc, char** argv) { return orvane::process_main(argc, argv); }
