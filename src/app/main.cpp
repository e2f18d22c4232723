/*
 * Starts the program with default options; run() does not return.
 */
#include "app/run.hpp"

int main() {
    dizor::run();
}
