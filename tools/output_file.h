// output_file.h - an output file that appears only when it is complete.
//
// Writing goes to a temporary file in the target's own folder (so the final
// rename stays on one file system); commit() renames it over the target. If
// the command fails, is interrupted (SIGINT, SIGTERM) or never commits, the
// temporary file is removed and the target is left as it was.
#pragma once

#include <string>

namespace tool {

class OutputFile {
public:
    // Refuses an existing `target` unless `overwrite`; throws Failure naming
    // the path when the folder cannot be written.
    OutputFile(const std::string& target, bool overwrite);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // An open descriptor of the temporary file; whoever takes it closes it.
    int descriptor() const { return m_fd; }
    void release_descriptor() { m_fd = -1; }
    const std::string& temporary_path() const { return m_temporary; }
    const std::string& target() const { return m_target; }

    // Closes the descriptor if still held and renames the file into place.
    void commit();

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_committed = false;
};

// Throws Failure if `target` exists and `overwrite` is false.
void refuse_existing(const std::string& target, bool overwrite);

}  // namespace tool
