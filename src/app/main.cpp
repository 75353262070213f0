/*
 * Passes the command-line arguments, program path first, to process_main.
 */
#include <string>
#include <vector>

#include "app/start.hpp"

int main(int argc, char** argv) {
    quorvel::app::process_main(std::vector<std::string>(argv, argv + argc));
}
