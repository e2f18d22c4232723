#include "lib/run.hpp"

int main() {
    dizor::run();
}
