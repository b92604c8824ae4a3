/*
 * Implements the default diagnostics backend as thin forwards to the platform layer, the user data
 * helpers and GL, and keeps the pointer that decides which instance callers reach. The query
 * methods act on the GL context current on the calling thread.
 */
#include "framework/DiagnosticsSystem.h"

#include "framework/UserData.h"
#include "platform/Platform.h"

#include <ctime>

namespace fx {

double DiagnosticsSystem::now() { return platform::monotonicSeconds(); }

bool DiagnosticsSystem::envIsSet(const char* name) { return platform::envIsSet(name); }

const std::vector<std::string>& DiagnosticsSystem::userFolders() { return userDataFolders(); }

int64_t DiagnosticsSystem::stamp(const std::string& path) { return fileStamp(path); }

void DiagnosticsSystem::localStamp(char (&out)[32]) {
    out[0] = '\0';
    std::tm t{};
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // hence the second reset.
    if (platform::localTimeNow(t) && std::strftime(out, sizeof(out), "%Y-%m-%d %H:%M:%S", &t) == 0) out[0] = '\0';
}

bool DiagnosticsSystem::append(const std::string& path, const char* text, size_t size) {
    return platform::appendToFile(path, text, size);
}

void* DiagnosticsSystem::currentContext() { return platform::currentGLContext(); }

void DiagnosticsSystem::genQueries(GLsizei count, GLuint* names) { glGenQueries(count, names); }

void DiagnosticsSystem::deleteQueries(GLsizei count, const GLuint* names) { glDeleteQueries(count, names); }

void DiagnosticsSystem::timestamp(GLuint query) { glQueryCounter(query, GL_TIMESTAMP); }

// GL allows one active GL_TIME_ELAPSED query at a time, so these spans cannot nest, and endElapsed
// needs no name.
void DiagnosticsSystem::beginElapsed(GLuint query) { glBeginQuery(GL_TIME_ELAPSED, query); }

void DiagnosticsSystem::endElapsed() { glEndQuery(GL_TIME_ELAPSED); }

bool DiagnosticsSystem::resultAvailable(GLuint query) {
    GLint available = 0;
    glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

uint64_t DiagnosticsSystem::result(GLuint query) {
    GLuint64 ns = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    return uint64_t(ns);
}

namespace {
DiagnosticsSystem gSystem;
// Never null: the setter swaps nullptr for gSystem.
DiagnosticsSystem* gCurrent = &gSystem;
}  // namespace

DiagnosticsSystem& diagnosticsSystem() { return *gCurrent; }

// Only the pointer is stored, so the caller keeps ownership and must restore the default before
// destroying its instance.
void setDiagnosticsSystem(DiagnosticsSystem* system) { gCurrent = system ? system : &gSystem; }

}  // namespace fx
