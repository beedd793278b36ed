/*
 * Turns CSV files into a picture by running a Python script in a child process. plot settles the
 * format and finds the script first, then opens the output, hands the script its temporary path
 * and waits. An exit status of zero commits the picture to its final name; a failure status
 * throws, and the OutputFile destructor then removes the temporary file.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "output_file.h"

namespace tool {

namespace {

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// plot_response.py beside the executable (the build copies it there), or in
// the installed data folder relative to it.
std::string plot_script()
{
    const std::string folder = own_folder();
    const std::string installed = folder + VELTRANE_INSTALLED_DATA_DIR + "/plot_response.py";
    for (const std::string& candidate : {folder + "plot_response.py", installed}) {
        if (readable(candidate))
            return candidate;
    }
    throw Failure("cannot find the plot script plot_response.py beside " + folder + " or in " + installed);
}

}  // namespace

std::string plot_format(const std::string& path)
{
    // Cut at the last dot: out.v2.PNG gives png, while a name without a dot gives an empty
    // extension and is refused below.
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (extension != "png" && extension != "svg" && extension != "pdf")
        throw UsageError("--plot: name the plot file .png, .svg or .pdf, got '" + path + "'");
    return extension;
}

void plot(const std::vector<std::string>& csv_files, const std::string& out, const std::string& title,
          const std::string& labels, const std::string& exact_label, bool force)
{
    const std::string format = plot_format(out);
    const std::string script = plot_script();
    // Opened only after the format and script checks, so their failures leave no temporary file to
    // remove. Other kinds of output have no temporary path to give the script, hence the test that
    // follows.
    OutputFile target(out, force);
    if (!target.to_regular_file())
        throw Failure("--plot: name a file, not standard output or a device: " + out);
    const std::string png = out;
    // Debian's matplotlib belongs to Debian's python3, which another python3
    // earlier on PATH (a virtual environment, say) may hide.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args{python, script, "--out", target.temporary_path(), "--format", format,
                                  "--title", title, "--labels", labels, "--exact-label", exact_label};
    args.insert(args.end(), csv_files.begin(), csv_files.end());
    // These pointers reach into the strings of args, which must therefore not change until execvp
    // has read them.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw Failure(std::string("cannot start python3 for the plot (") + std::strerror(errno) + ")");
    if (child == 0) {
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and unflushed stdio buffers copied from the parent, which
        // exit would run and print a second time; 127 tells the parent that the program did not
        // start.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw Failure("cannot run python3 for the plot " + png + " (install python3 and python3-matplotlib)");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        throw Failure("");  // the script has said what is missing
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure("the plot script failed, no plot written: " + png);
    target.commit();
}

}  // namespace tool
