// The exported entry points: every function code a host may send, answered from the
// registration record, a parameter prototype (before any instance exists) or a live instance.
#include "host/FFGL.h"
#include "host/FFGLPlugin.h"
#include "host/FFGLPluginInfo.h"
#include "host/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

std::mutex gMutex;  // guards the three below
// Live instances by id. Ids count up and are never handed out twice in the process, so a late
// call for a closed instance fails instead of reaching a newer one.
std::map<uintptr_t, std::shared_ptr<CFFGLPlugin>> gInstances;
// Incremented before use, so the first id is 1 and a null handle never names an instance.
uintptr_t gLastId = 0;
// Answers parameter queries without a GL context. Kept until the library is unloaded, so every
// string handed out from it stays valid.
std::unique_ptr<CFFGLPlugin> gPrototype;
std::atomic<int> gLiveCount{0};  // trivially destructible: readable from any static destructor
// Run by FF_DEINITIALISE when no instance is live; null means there is nothing to run.
std::atomic<void (*)()> gDeinitialiseHook{nullptr};

// Builds the prototype on the first query that needs it and returns a pointer the caller must not
// delete. Two threads may both get past the first check and build one; the second check keeps
// whichever was stored first, and both callers receive that one.
CFFGLPlugin* prototype() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gPrototype) return gPrototype.get();
    }
    // Built outside the lock: the constructor may take locks of its own.
    CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    CFFGLPlugin* made = nullptr;
    // A failure is not remembered, so the next query tries the factory again.
    if (!info || !info->GetFactory() || info->GetFactory()(&made) != FF_SUCCESS || !made) return nullptr;
    std::unique_ptr<CFFGLPlugin> owned(made);
    // Declared after owned, so the lock is released before a surplus prototype is destroyed; its
    // destructor does not run under gMutex.
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPrototype) gPrototype = std::move(owned);
    return gPrototype.get();
}

// A live instance (held for the length of the call), or nullptr.
std::shared_ptr<CFFGLPlugin> instance(void* id) {
    if (!id) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gInstances.find(reinterpret_cast<uintptr_t>(id));
    // The shared pointer is copied while the lock is held, so a deinstantiate on another thread
    // can remove the entry but cannot destroy the object under the caller. The handle itself is
    // only a number to look up and is not dereferenced.
    return it == gInstances.end() ? nullptr : it->second;
}

// For queries a host may send with or without an instance: the instance when one is given
// (nullptr if it is not live), else the prototype.
std::shared_ptr<CFFGLPlugin> instanceOrPrototype(void* id) {
    if (id) return instance(id);
    CFFGLPlugin* p = prototype();
    // Aliasing an empty shared_ptr gives a pointer that tests true but has no owner, so letting go
    // of it does not delete the prototype. Callers can then treat both sources alike.
    return p ? std::shared_ptr<CFFGLPlugin>(std::shared_ptr<CFFGLPlugin>(), p) : nullptr;  // not owned
}

FFMixed fail() { return ffUInt(FF_FAIL); }
FFMixed ok() { return ffUInt(FF_SUCCESS); }
FFMixed result(uint32_t v) { return ffUInt(v); }
FFMixed boolResult(bool b) { return ffUInt(b ? FF_SUCCESS : FF_FAIL); }

// Copies at most maxToWrite bytes, without a terminating NUL (the host zeroed its buffer).
FFMixed copyString(const std::string& s, GetStringStruct* g) {
    // A zero-sized buffer counts as a failure, while an empty string is a success that copies
    // nothing.
    if (!g || !g->stringBuffer.address || g->stringBuffer.maxToWrite == 0) return fail();
    // A string of 20 bytes with room for 16 is cut to 16; one of 5 bytes leaves the other 11 bytes
    // of the buffer untouched.
    size_t n = std::min<size_t>(s.size(), g->stringBuffer.maxToWrite);
    std::memcpy(g->stringBuffer.address, s.data(), n);
    return ok();
}

// Creates and initialises an instance, then publishes it under a new id. InitGL runs before the
// instance enters the map, so no other call can reach it half initialised, and it runs outside the
// lock. If it fails, owned destroys the object and no id is used up.
FFMixed instantiate(const FFGLViewportStruct* vp) {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (!vp || !info || !info->GetFactory()) return fail();
    CFFGLPlugin* p = nullptr;
    if (info->GetFactory()(&p) != FF_SUCCESS || !p) return fail();
    std::shared_ptr<CFFGLPlugin> owned(p);
    if (owned->InitGL(vp) != FF_SUCCESS) return fail();
    std::lock_guard<std::mutex> lock(gMutex);
    // On a 64-bit build, the id after 0xFFFFFFFE is therefore 0x100000000.
    if (++gLastId == uintptr_t(0xFFFFFFFFu)) ++gLastId;  // a value some hosts read as "failed"
    gInstances.emplace(gLastId, std::move(owned));
    ++gLiveCount;
    return ffPtr(reinterpret_cast<void*>(gLastId));
}

// Takes the instance out of the map first, so later calls with this id fail, a second
// deinstantiate included. The teardown then runs without the lock, leaving other instances
// reachable meanwhile.
FFMixed deinstantiate(void* id) {
    std::shared_ptr<CFFGLPlugin> p;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gInstances.find(reinterpret_cast<uintptr_t>(id));
        if (it == gInstances.end()) return fail();
        p = std::move(it->second);
        gInstances.erase(it);
    }
    p->DeInitGL();
    p.reset();  // a call still running on another thread holds it until it returns
    // Lowered only after DeInitGL has returned, so FF_DEINITIALISE does not run its hook while
    // that teardown is under way.
    --gLiveCount;
    return ok();
}

// Answers in two stages. The first switch handles codes that work without a live instance, and its
// default leads on to the second, which runs only once the id has been found. A code that neither
// knows ends as FF_FAIL.
FFMixed dispatch(uint32_t code, FFMixed input, void* id) {
    const uint32_t arg = input.UIntValue;  // the upper half of an integer input is undefined
    switch (code) {
    case FF_GET_INFO: {
        CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
        return info ? ffPtr(info->GetPluginInfo()) : fail();
    }
    // Builds the prototype now, so a factory that cannot produce a plug-in is reported at
    // initialisation rather than at the first query.
    case FF_INITIALISE_V2:
        return boolResult(prototype() != nullptr);
    case FF_DEINITIALISE:  // the prototype holds no GL objects and its strings stay valid
        // With instances still live the hook is skipped, but the host is told success either way.
        if (gLiveCount.load() == 0)
            if (auto hook = gDeinitialiseHook.load()) hook();
        return ok();
    case FF_GET_EXTENDED_INFO: {
        CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
        return info ? ffPtr(info->GetPluginExtendedInfo()) : fail();
    }
    case FF_GET_PLUGIN_CAPS: {
        CFFGLPlugin* p = prototype();
        // Each arm returns, the default included, so control cannot run on into the next case.
        switch (arg) {
        case FF_CAP_SET_TIME: return result(FF_SUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES: return p ? result(p->GetMinInputs()) : fail();
        case FF_CAP_MAXIMUM_INPUT_FRAMES: return p ? result(p->GetMaxInputs()) : fail();
        default: return result(FF_UNSUPPORTED);
        }
    }
    case FF_GET_PLUGIN_SHORT_NAME:
        return ffPtr(nullptr);
    case FF_GET_NUM_PARAMETERS: {
        CFFGLPlugin* p = prototype();
        return p ? result(p->GetNumParams()) : fail();
    }
    case FF_GET_PARAMETER_NAME: {
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        // The pointer leads into the prototype, so the host may keep it after any instance is
        // closed.
        return param ? ffPtr(param->GetName().c_str()) : fail();
    }
    case FF_GET_PARAMETER_TYPE: {
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        return param ? result(param->GetType()) : fail();
    }
    case FF_GET_PARAMETER_DEFAULT: {
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        if (!param) return fail();
        // The cast relies on each parameter with a textual type code being a ParamText or a class
        // derived from it, as ParamFile is.
        if (param->IsTextual()) return ffPtr(static_cast<ffglqs::ParamText*>(param)->GetDefaultText().c_str());
        // Floats travel as their bit pattern in the integer field: 0.5 goes out as 0x3F000000, not
        // as a rounded number.
        return result(ffFloatBits(param->GetDefault()));
    }
    case FF_GET_PARAMETER_USAGE: {
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        if (!param) return fail();
        return result(param->GetType() == FF_TYPE_BUFFER ? static_cast<ffglqs::ParamBuffer*>(param)->GetUsage()
                                                         : FF_USAGE_STANDARD);
    }
    case FF_GET_RANGE: {
        auto* g = static_cast<GetRangeStruct*>(input.PointerValue);
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = (g && p) ? p->GetParamInfo(g->parameterNumber) : nullptr;
        if (!param) return fail();
        // Each kind answers for itself: four options give 0 to 3, while a kind without its own
        // range gives 0 to 1.
        ffglqs::Range r = param->GetRange();
        g->range.min = r.min;
        g->range.max = r.max;
        return ok();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        // An id that is given but not live fails here; it does not fall back to the prototype.
        auto p = instanceOrPrototype(id);
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        if (!param) return fail();
        if (param->GetType() == FF_TYPE_BUFFER) return result(static_cast<ffglqs::ParamBuffer*>(param)->GetElementCount());
        // A parameter that exists but has no elements answers 0, which the host can tell from the
        // failure for an unknown index.
        if (param->GetType() != FF_TYPE_OPTION) return result(0);
        return result(uint32_t(static_cast<ffglqs::ParamOption*>(param)->GetOptions().size()));
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        auto* e = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
        auto p = e ? instanceOrPrototype(id) : nullptr;
        ffglqs::Param* param = p ? p->GetParamInfo(e->ParameterNumber) : nullptr;
        // Only the value code is answered for a buffer. A request for an element's name goes on to
        // the option check below and fails there.
        if (param && param->GetType() == FF_TYPE_BUFFER && code == FF_GET_PARAMETER_ELEMENT_VALUE)  // its default
            return e->ElementNumber < static_cast<ffglqs::ParamBuffer*>(param)->GetElementCount() ? result(ffFloatBits(0.0f))
                                                                                                 : fail();
        if (!param || param->GetType() != FF_TYPE_OPTION) return fail();
        const auto& opts = static_cast<ffglqs::ParamOption*>(param)->GetOptions();
        if (e->ElementNumber >= opts.size()) return fail();
        // Points into the parameter's own list, so it is good only while the instance or prototype
        // holding that list lives.
        if (code == FF_GET_PARAMETER_ELEMENT_NAME) return ffPtr(opts[e->ElementNumber].c_str());
        // An option's value is its index: with three options, element 2 answers 2.0 and element 3
        // has already failed above.
        return result(ffFloatBits(float(e->ElementNumber)));
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS: {
        CFFGLPlugin* p = prototype();
        // An existing parameter has zero separators and an unknown one fails, so the next code
        // never has an index to give.
        return p && p->GetParamInfo(arg) ? result(0) : fail();
    }
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
        return fail();
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
        CFFGLPlugin* p = prototype();
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        if (!param) return fail();
        if (param->GetType() != FF_TYPE_FILE) return result(0);
        return result(uint32_t(static_cast<ffglqs::ParamFile*>(param)->GetExtensions().size()));
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        auto* e = static_cast<GetFileParameterExtensionStruct*>(input.PointerValue);
        CFFGLPlugin* p = e ? prototype() : nullptr;
        ffglqs::Param* param = p ? p->GetParamInfo(e->ParameterNumber) : nullptr;
        if (!param || param->GetType() != FF_TYPE_FILE) return fail();
        const auto& ext = static_cast<ffglqs::ParamFile*>(param)->GetExtensions();
        return e->ExtensionNumber < ext.size() ? ffPtr(ext[e->ExtensionNumber].c_str()) : fail();
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        // Visibility can change through SetVisible, so a given instance answers for itself and the
        // prototype only stands in when there is none.
        auto p = instanceOrPrototype(id);
        ffglqs::Param* param = p ? p->GetParamInfo(arg) : nullptr;
        return param ? result(param->IsVisible() ? 1u : 0u) : fail();
    }
    case FF_GET_PARAM_GROUP: {
        auto* g = static_cast<GetStringStruct*>(input.PointerValue);
        CFFGLPlugin* p = g ? prototype() : nullptr;
        ffglqs::Param* param = p ? p->GetParamInfo(g->parameterNumber) : nullptr;
        return param ? copyString(param->GetGroup(), g) : fail();
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
        auto* g = static_cast<GetStringStruct*>(input.PointerValue);
        auto p = g ? instanceOrPrototype(id) : nullptr;
        ffglqs::Param* param = p ? p->GetParamInfo(g->parameterNumber) : nullptr;
        // The label is copied into the host's buffer, so it does not depend on the instance
        // staying alive after the call.
        return param ? copyString(param->GetDisplayName(), g) : fail();
    }
    case FF_GET_THUMBNAIL:
        return fail();
    case FF_INSTANTIATE_GL:
        return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case FF_DEINSTANTIATE_GL:
        // Does its own lookup, because it has to take the entry out of the map and not just borrow
        // it.
        return deinstantiate(id);
    default:
        break;
    }

    // Everything below needs a live instance.
    std::shared_ptr<CFFGLPlugin> p = instance(id);
    // From here p shares ownership until dispatch returns, so the instance outlives the call even
    // if another thread closes it meanwhile.
    if (!p) return fail();
    switch (code) {
    case FF_PROCESS_OPENGL:
        return input.PointerValue ? result(p->ProcessOpenGL(static_cast<ProcessOpenGLStruct*>(input.PointerValue)))
                                  : fail();
    case FF_SET_PARAMETER: {
        auto* s = static_cast<SetParameterStruct*>(input.PointerValue);
        if (!s) return fail();
        ffglqs::Param* param = p->GetParamInfo(s->ParameterNumber);
        if (!param) return fail();
        // The parameter's type decides how the new value is read: as a pointer to characters for
        // text and files, as float bits for the rest. Reading the wrong member would turn a number
        // into an address.
        if (param->IsTextual())
            return boolResult(p->SetTextParameter(s->ParameterNumber,
                                                  static_cast<const char*>(s->NewParameterValue.PointerValue)));
        return boolResult(p->SetFloatParameter(s->ParameterNumber, ffBitsFloat(s->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
        ffglqs::Param* param = p->GetParamInfo(arg);
        if (!param) return fail();
        if (param->IsTextual()) return ffPtr(p->GetTextParameter(arg));
        // Starts at 0 so that the answer is defined even if the call leaves v alone; its result is
        // not looked at.
        float v = 0.0f;
        p->GetFloatParameter(arg, v);
        return result(ffFloatBits(v));
    }
    case FF_GET_PARAMETER_DISPLAY: {
        const char* s = p->GetParameterDisplay(arg);
        return s ? ffPtr(s) : fail();
    }
    case FF_GET_INPUT_STATUS:
        // Reports on the index alone, not on what is connected: with a maximum of 1, input 0 is in
        // use and input 1 fails.
        return arg < p->GetMaxInputs() ? result(FF_INPUT_INUSE) : fail();
    case FF_SET_TIME: {
        // The time comes through a pointer to a double and is read during the call, so the host's
        // variable need not outlive it.
        const double* t = static_cast<const double*>(input.PointerValue);
        if (!t) return fail();
        p->SetHostTime(*t);
        return ok();
    }
    case FF_SET_BEATINFO: {
        auto* b = static_cast<SetBeatinfoStruct*>(input.PointerValue);
        if (!b) return fail();
        p->SetBeatInfo(b->bpm, b->barPhase);
        return ok();
    }
    case FF_RESIZE: {
        auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!vp) return fail();
        p->Resize(*vp);
        return ok();
    }
    // These notices need no action here, but answering success keeps them apart from unsupported
    // codes.
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_SET_HOSTINFO:
        return ok();
    case FF_SET_SAMPLERATE:
        p->SetSampleRate(arg);
        return ok();
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
        auto* s = static_cast<SetParameterElementValueStruct*>(input.PointerValue);
        // The test of s comes first, so a null input fails without being dereferenced.
        return boolResult(s && p->SetElementValue(s->ParameterNumber, s->ElementNumber,
                                                  ffBitsFloat(s->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER_EVENTS: {
        auto* e = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!e) return fail();
        e->numEvents = 0;  // this plug-in never raises events
        return ok();
    }
    case FF_ENABLE_PLUGIN_CAP:            // top-left orientation is not offered
    default:
        return fail();
    }
}

}  // namespace

// Reads the atomic without gMutex, so it can be called while that lock is held.
int ffglqs::LiveInstanceCount() { return gLiveCount.load(); }
// Replaces any earlier hook; null removes it.
void ffglqs::SetDeinitialiseHook(void (*hook)()) { gDeinitialiseHook.store(hook); }

namespace {

// What plugMain caught, by kind; each kind is logged the first time only (a host that repeats
// the failing call every frame would otherwise fill its log).
enum class Caught { OutOfMemory, Exception, Unknown, Count };
// Count is not a kind, it only sizes this array, so a new kind must be added before it.
std::atomic<bool> gCaughtLogged[int(Caught::Count)] = {};

// Called from plugMain's handlers, where a second exception would escape to the host, hence
// noexcept and the catch around the logging.
void logCaught(Caught kind, uint32_t functionCode, const char* what) noexcept {
    // The exchange sets the flag and returns its old value in one step, so of two threads failing
    // at once only one writes the line.
    if (gCaughtLogged[int(kind)].exchange(true)) return;
    try {
        ffglex::LogToHost("plugMain: call " + std::to_string(functionCode) + " failed on " + what +
                          " (logged once; later ones of this kind fail silently)");
    } catch (...) {  // no memory even for the line: the call fails all the same
    }
}

}  // namespace

// The boundary to the host: exceptions derived from std::exception and those of other types are
// caught here and become FF_FAIL. bad_alloc is caught first because it is itself a std::exception
// and would otherwise be logged under the general kind.
FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
    try {
        return dispatch(functionCode, inputValue, instanceID);
    } catch (const std::bad_alloc&) {
        logCaught(Caught::OutOfMemory, functionCode, "std::bad_alloc (out of memory)");
    } catch (const std::exception& e) {
        std::string what;
        // Building the text may itself run out of memory. The inner catch then leaves what empty,
        // and a fixed literal that needs no allocation is passed on instead.
        try {
            what = std::string("an exception: ") + e.what();
        } catch (...) {
        }
        logCaught(Caught::Exception, functionCode, what.empty() ? "an exception" : what.c_str());
    } catch (...) {
        logCaught(Caught::Unknown, functionCode, "an exception of unknown type");
    }
    return ffUInt(FF_FAIL);
}

// Needs neither an instance nor initialisation. Passing null sends messages back to the debugger
// output or standard error.
FF_EXPORT void FF_CALL SetLogCallback(PFNLog callback) { ffglex::SetLogCallback(callback); }
