#include "src/host/app/run.h"

int main() { return klavora::app::run(); }
