/*
 * Process entry point; the value ZentrovaApp::run returns becomes the exit status.
 */
#include "ZentrovaApp.h"

int main(int argc, char** argv)
{
    return ZentrovaApp::run(argc, argv);
}
