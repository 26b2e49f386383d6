/*
 * Runs the service with the arguments after the program's own name.
 */
#include "service/ServiceMain.h"

int main(int argc, char** argv)
{
    return service::ServiceMain::run(std::vector<std::string>(argv + 1, argv + argc));
}
