// output_file.h - where an output goes, and how it appears there.
//
// OUT names one of:
//  - a regular file, new or (with overwrite) existing: written to a temporary
//    file in the same folder, which commit() renames over the target, with
//    the mode and owner of the file it replaces. If the command fails, is
//    interrupted or never commits, the temporary file is removed and the
//    target stays as it was. A file without write permission is never
//    replaced.
//  - a symbolic link: followed to its final target, which is then treated as
//    above; the link stays a link.
//  - anything else that exists (a FIFO, a device, a socket) or "-" (standard
//    output): written into. Writing into these destroys no stored file, so it
//    needs no overwrite. Audio formats need to seek back to their header, so
//    where the destination cannot seek, the output is made in an anonymous
//    temporary file and copied into it by commit().
#pragma once

#include <cstddef>
#include <string>

namespace tool {

class OutputFile {
public:
    // Throws Failure naming the path when OUT cannot be written, or exists as a
    // regular file and `overwrite` is false.
    OutputFile(const std::string& target, bool overwrite);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A new descriptor to write the output through, positioned at its start;
    // whoever takes it closes it.
    int take_descriptor();
    // A path a program may write the output to (a plot script): the temporary
    // file. Only for outputs that replace or create a regular file.
    const std::string& temporary_path() const { return m_temporary; }
    bool to_regular_file() const { return m_mode == Mode::replace; }

    // Puts the finished output in place: renames the temporary file over the
    // target, or copies the spooled output into the destination.
    void commit();

private:
    enum class Mode {
        replace,  // temporary file in the target's folder, renamed at commit
        direct,   // written straight into a destination that can seek
        spool,    // anonymous temporary file, copied into the destination at commit
    };
    std::string m_target;     // as the user named it
    std::string m_path;       // the final path after symbolic links
    std::string m_temporary;  // replace: the temporary file's path
    Mode m_mode = Mode::replace;
    int m_fd = -1;            // the file written (temporary, spool or destination)
    int m_destination = -1;   // spool: where commit() copies to
    bool m_close_destination = false;
    bool m_committed = false;
    int m_slot = -1;          // interrupt.h
};

// Writes all of `size` bytes to `fd`, through interruptions; false on an error.
bool write_all(int fd, const char* data, size_t size);
bool write_all(int fd, const std::string& text);

// Throws Failure if `target` is an existing regular file (after symbolic
// links) and `overwrite` is false, or if it is a folder.
void refuse_existing(const std::string& target, bool overwrite);

}  // namespace tool
