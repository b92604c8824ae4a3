// What the two diagnostics (the performance log and the section timer) ask of the system and of
// GL: the clock, the environment, the user data folder, files and GL query objects. One
// process-wide instance forwards to platform/ and GL; a test puts its own in place to move time
// on, point the folders elsewhere, count file accesses or stand in for query results.
#pragma once

#include "host/GL.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

class DiagnosticsSystem {
public:
    virtual ~DiagnosticsSystem() = default;

    // Seconds on the monotonic clock.
    virtual double now();
    // Whether an environment variable is set (an empty value counts).
    virtual bool envIsSet(const char* name);
    // The user data folder candidates, in priority order.
    virtual const std::vector<std::string>& userFolders();
    // The file stamp of a path (-1 when absent).
    virtual int64_t stamp(const std::string& path);
    // "YYYY-MM-DD hh:mm:ss" of the local wall-clock time (empty when the system cannot tell).
    virtual void localStamp(char (&out)[32]);
    // Appends a whole line to a file; false when it cannot be opened or written.
    virtual bool append(const std::string& path, const char* text, size_t size);

    // The GL context current on this thread (what query names belong to).
    virtual void* currentContext();
    virtual void genQueries(GLsizei count, GLuint* names);
    virtual void deleteQueries(GLsizei count, const GLuint* names);
    // Records the GPU time into a query once the commands before it have run.
    virtual void timestamp(GLuint query);
    virtual void beginElapsed(GLuint query);
    virtual void endElapsed();
    // Whether a query's result is there, without waiting.
    virtual bool resultAvailable(GLuint query);
    // A query's result in nanoseconds; waits for the GPU when it is not there yet.
    virtual uint64_t result(GLuint query);
};

// The instance in use.
DiagnosticsSystem& diagnosticsSystem();
// Puts another instance in place; nullptr restores the one that forwards to the system.
void setDiagnosticsSystem(DiagnosticsSystem* system);

}  // namespace fx
