/*
 * Hands the command line to runNorvail and exits with its status.
 */
#include "app/shell/run_norvail.h"

int main(int argc, char** argv)
{
    return norvail::runNorvail(argc, argv);
}
