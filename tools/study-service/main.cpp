#include <QCoreApplication>
#include <cstdio>

// Placeholder until the service's routes exist: it starts and ends.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::fprintf(stdout, "[SERVICE] no routes yet\n");
    return 0;
}
