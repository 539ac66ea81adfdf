#include "src/app/run.h"

int main() { return klavora::app::run(); }
