#include "app/app.h"

// Hybrid-graphics drivers look for these to pick the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) int NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) { return app_main(argc, argv); }
