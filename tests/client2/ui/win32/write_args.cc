// A tiny program for the process-start tests: writes its arguments after
// the first, one a line, to the file that the first names, then ends.

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FILE* f = fopen(argv[1], "w");
    if (!f)
        return 1;
    for (int i = 2; i < argc; ++i)
        fprintf(f, "%s\n", argv[i]);
    return fclose(f) == 0 ? 0 : 1;
}
