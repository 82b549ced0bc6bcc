// The stand-in host's arrays, its MEX services and the call harness.
//
// One call runs at a time. The harness keeps a registry of the arrays that
// exist during the call: the inputs and the answers of mexCallMATLAB belong to
// the host, the arrays made by mxCreateDoubleMatrix_700 to the module until it
// stores them in a slot or releases them.
#include "standin.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "common/available_memory.h"

// Runs a module's entry function in-process against simulated host arrays and reports how it
// behaved. `call` turns each Arg into an array, hands the handles to the entry, and the extern "C"
// functions below serve the module by looking those handles up in the registry. A broken host rule
// is noted in `misuse`, which keeps only the first one, while a host error leaves the module as a
// HostError that `call` catches. Afterwards `call` copies the outputs out and deletes what is
// still registered. The inf answer, byte limit, available memory and interrupt setting outlive a
// call, so a test that changes one has to restore it.
struct mxArray_tag {
    standin::ClassId classId = standin::ClassId::Double;
    size_t rows = 0;
    size_t cols = 0;
    bool sparse = false;
    bool complex = false;
    bool compact = false;  // converted into a full matrix when its data is asked for
    size_t dimensions = 2;
    bool converted = false;
    size_t storedElements = 0;
    std::unique_ptr<unsigned char[]> data;  // exactly storedElements elements
    std::unique_ptr<double[]> imaginary;    // complex arrays only
};

namespace standin {
namespace {

// Thrown by the host functions to end a module call; it unwinds through the module's frames, so
// their destructors run before `call` turns it into a failed result.
struct HostError {
    std::string message;
    std::string identifier;
};

enum class Owner { Host, Module };

// Arrays alive during the current call, and who owns them.
std::map<const mxArray*, Owner> registry;
// Counts creations only and is not lowered by mxDestroyArray, so an array that was made and
// released again still shows in the result.
int arraysCreated = 0;
int hostCalls = 0;
std::string misuse;

// Largest output the stand-in host agrees to create, like a real host that
// runs out of memory and reports it.
constexpr size_t kOutputByteLimit = size_t(1) << 30;
size_t outputByteLimit = kOutputByteLimit;

// What mexCallMATLAB answers for "inf"; no value leaves the slot null.
Arg usualInfAnswer()
{
    Arg arg;
    arg.rows = 1;
    arg.cols = 1;
    arg.values = {HUGE_VAL};
    return arg;
}
std::optional<Arg> infAnswer = usualInfAnswer();

// The interrupt query's setting: false for the first interruptAfter queries
// (always, when negative), then true.
// The query may only be asked on the thread that made the call.
int64_t interruptAfter = -1;
// Atomic, like interruptAskedElsewhere, because a module may ask from a worker thread, which is
// the very case the harness has to detect.
std::atomic<int64_t> interruptQueries{0};
std::thread::id callingThread;
std::atomic<bool> interruptAskedElsewhere{false};

// What availableMemoryBytes reports.
constexpr uint64_t kAvailableMemory = uint64_t(1) << 40;
uint64_t availableMemory = kAvailableMemory;

// Bytes per element; these must match the widths storeElement writes, since buildArray uses them
// as the stride and newArray as the allocation size.
size_t elementSize(ClassId classId)
{
    switch (classId) {
    case ClassId::Double:
        return 8;
    case ClassId::Single:
        return 4;
    case ClassId::Int32:
        return 4;
    case ClassId::Uint8:
        return 1;
    case ClassId::Logical:
        return 1;
    case ClassId::Char:
        return 2;
    }
    return 8;
}

// Converting an out-of-range double to an integer type is undefined in C++, so values are limited
// first and NaN becomes 0. For Uint8, 300 is stored as 255 and -5 as 0.
double clampTo(double value, double low, double high)
{
    if (std::isnan(value))
        return 0.0;
    return value < low ? low : (value > high ? high : value);
}

void storeElement(ClassId classId, unsigned char* at, double value)
{
    switch (classId) {
    case ClassId::Double:
        std::memcpy(at, &value, 8);
        break;
    case ClassId::Single: {
        const float f = static_cast<float>(value);
        std::memcpy(at, &f, 4);
        break;
    }
    case ClassId::Int32: {
        const int32_t i = static_cast<int32_t>(clampTo(value, -2147483648.0, 2147483647.0));
        std::memcpy(at, &i, 4);
        break;
    }
    case ClassId::Uint8:
        *at = static_cast<unsigned char>(clampTo(value, 0.0, 255.0));
        break;
    // NaN compares unequal to 0, so it is stored as true.
    case ClassId::Logical:
        *at = value != 0.0 ? 1 : 0;
        break;
    case ClassId::Char: {
        const uint16_t c = static_cast<uint16_t>(clampTo(value, 0.0, 65535.0));
        std::memcpy(at, &c, 2);
        break;
    }
    }
}

// Does not register the array: the caller must add it to the registry, or `checked` will reject
// the handle and `call` will not delete it. With storedElements 0 the data pointer stays null,
// whatever rows and cols say.
mxArray* newArray(ClassId classId, size_t rows, size_t cols, size_t storedElements)
{
    auto* array = new mxArray;
    array->classId = classId;
    array->rows = rows;
    array->cols = cols;
    array->storedElements = storedElements;
    if (storedElements > 0) {
        const size_t bytes = storedElements * elementSize(classId);
        array->data.reset(new unsigned char[bytes]);
        std::memset(array->data.get(), 0, bytes);
    }
    return array;
}

// The stored count comes from the number of values, not from rows * cols, so an Arg may describe a
// shape without holding its elements.
mxArray* buildArray(const Arg& arg)
{
    mxArray* array = newArray(arg.classId, arg.rows, arg.cols, arg.values.size());
    array->sparse = arg.sparse;
    array->complex = arg.complex;
    array->compact = arg.compact;
    array->dimensions = arg.dimensions;
    const size_t size = elementSize(arg.classId);
    for (size_t i = 0; i < arg.values.size(); ++i)
        storeElement(arg.classId, array->data.get() + i * size, arg.values[i]);
    if (arg.complex && !arg.values.empty()) {
        array->imaginary.reset(new double[arg.values.size()]);
        for (size_t i = 0; i < arg.values.size(); ++i)
            array->imaginary[i] = 1.0;
    }
    return array;
}

// Registering as Host makes `call` responsible for freeing the array and makes mxDestroyArray
// refuse it.
mxArray* makeHostArray(const Arg& arg)
{
    mxArray* array = buildArray(arg);
    registry[array] = Owner::Host;
    return array;
}

bool known(const mxArray* array)
{
    return registry.count(array) != 0;
}

// The handle is looked up by address before anything reads through it, so a null pointer is
// reported rather than dereferenced. Misuse is noted before the throw, which keeps refusedCleanly
// from taking the resulting failure for a proper refusal by the module.
const mxArray* checked(const mxArray* array, const char* operation)
{
    if (!known(array) && misuse.empty())
        misuse = std::string(operation) + " was given an array the host does not know";
    if (!known(array))
        throw HostError{std::string(operation) + ": unknown array", ""};
    return array;
}

// Copies the elements, because `call` deletes the arrays before the test sees the result. Classes
// other than double and single yield the shape with no values.
Matrix toMatrix(const mxArray* array)
{
    Matrix matrix;
    matrix.isDouble = array->classId == ClassId::Double;
    matrix.isSingle = array->classId == ClassId::Single;
    matrix.rows = array->rows;
    matrix.cols = array->cols;
    if (matrix.isDouble) {
        matrix.values.resize(array->storedElements);
        if (array->storedElements > 0)
            std::memcpy(matrix.values.data(), array->data.get(), array->storedElements * 8);
    }
    // Singles are widened to double one at a time; the class test in the loop condition skips the
    // loop for every other class.
    for (size_t i = 0; matrix.isSingle && i < array->storedElements; ++i) {
        float f;
        std::memcpy(&f, array->data.get() + 4 * i, 4);
        matrix.values.push_back(f);
    }
    return matrix;
}

}  // namespace

Arg matrix(size_t rows, size_t cols, std::vector<double> values)
{
    Arg arg;
    arg.rows = rows;
    arg.cols = cols;
    arg.values = std::move(values);
    // Pads with zeros or cuts off to fit the shape: a 2 x 2 matrix given {1, 2, 3} holds 1, 2, 3,
    // 0.
    arg.values.resize(rows * cols, 0.0);
    return arg;
}

Arg column(std::vector<double> values)
{
    // The size is read before the move; inside the call below, the order of evaluating the
    // arguments would not be guaranteed.
    const size_t count = values.size();
    return matrix(count, 1, std::move(values));
}

Arg scalar(double value)
{
    return matrix(1, 1, {value});
}

Arg text(const std::string& text)
{
    Arg arg;
    arg.classId = ClassId::Char;
    arg.rows = 1;
    arg.cols = text.size();
    // Going through unsigned char keeps bytes above 127 positive; a negative value would be
    // clamped to 0 by storeElement. No terminator is stored.
    for (char c : text)
        arg.values.push_back(static_cast<unsigned char>(c));
    return arg;
}

Arg int32Column(std::vector<int32_t> values)
{
    Arg arg;
    arg.classId = ClassId::Int32;
    arg.rows = values.size();
    arg.cols = 1;
    // A double represents each int32 exactly, so the values survive the trip through Arg and
    // storeElement unchanged.
    arg.values.assign(values.begin(), values.end());
    return arg;
}

Arg zeros(ClassId classId, size_t rows, size_t cols)
{
    Arg arg;
    arg.classId = classId;
    arg.rows = rows;
    arg.cols = cols;
    arg.values.assign(rows * cols, 0.0);
    return arg;
}

// Leaves values empty, so the built array reports rows and cols while its data pointer is null,
// and no element memory is allocated however large the shape.
Arg shapeOnly(ClassId classId, size_t rows, size_t cols)
{
    Arg arg;
    arg.classId = classId;
    arg.rows = rows;
    arg.cols = cols;
    return arg;
}

Arg asSparse(Arg arg)
{
    arg.sparse = true;
    return arg;
}

Arg asComplex(Arg arg)
{
    arg.complex = true;
    return arg;
}

// An array marked this way makes mxGetN record misuse until mxGetPr or mxGetData has been called
// on it.
Arg asCompact(Arg arg)
{
    arg.compact = true;
    return arg;
}

// Passing no value makes mexCallMATLAB return 0 with a null slot. The setting stays until
// restoreInfAnswer or another call here.
void setInfAnswer(std::optional<Arg> answer)
{
    infAnswer = std::move(answer);
}

void restoreInfAnswer()
{
    infAnswer = usualInfAnswer();
}

// Resets the per-call state, runs the entry, then inspects the slots and the registry. That state
// is shared by the whole file, so calls must not nest or overlap.
CallResult call(MexEntry entry, int nlhs, const std::vector<Arg>& inputs)
{
    constexpr int kGuardSlots = 8;
    // The address of this static is a non-null value that no created array can have, so any change
    // to a guard slot is recognisable. It serves only for comparison.
    static int guardToken;
    mxArray* const guard = reinterpret_cast<mxArray*>(&guardToken);

    registry.clear();
    arraysCreated = 0;
    hostCalls = 0;
    misuse.clear();
    callingThread = std::this_thread::get_id();
    interruptAskedElsewhere = false;

    CallResult result;
    // The MEX convention lets a module store one output even when none is requested, so nlhs 0 and
    // nlhs 1 both offer one slot.
    result.slotsOffered = nlhs > 1 ? nlhs : 1;

    std::vector<const mxArray*> prhs;
    for (const Arg& arg : inputs)
        prhs.push_back(makeHostArray(arg));
    // With nlhs 2 this makes ten entries: slots 0 and 1 are set to null below, and 2 to 9 keep the
    // guard. Stray writes up to eight slots past the end land in this vector and are found
    // afterwards.
    std::vector<mxArray*> slots(result.slotsOffered + kGuardSlots, guard);
    for (int i = 0; i < result.slotsOffered; ++i)
        slots[i] = nullptr;

    try {
        entry(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.empty() ? nullptr : prhs.data());
    } catch (const HostError& error) {
        result.failed = true;
        result.message = error.message;
        result.identifier = error.identifier;
    } catch (const std::bad_alloc&) {
        result.failed = true;
        result.message = "out of memory (raised inside the module)";
    }

    // Moved into misuse only now, on the calling thread: misuse is a plain string, which a worker
    // thread could not write without a data race.
    if (interruptAskedElsewhere && misuse.empty())
        misuse = "the interrupt query was asked on a thread other than the calling one";
    for (int i = result.slotsOffered; i < static_cast<int>(slots.size()); ++i)
        if (slots[i] != guard)
            result.wroteBeyondSlots = true;

    std::map<const mxArray*, bool> inSlot;
    result.outputs.resize(result.slotsOffered);
    // Tells an unfilled slot apart from a stored empty matrix, as both may have no values in
    // outputs.
    result.stored.assign(result.slotsOffered, false);
    for (int i = 0; i < result.slotsOffered; ++i) {
        const mxArray* output = slots[i];
        if (output == nullptr)
            continue;
        // The pointer is checked against the registry before toMatrix reads through it, so a slot
        // holding a destroyed array or one of the inputs is reported and skipped.
        auto found = registry.find(output);
        if (found == registry.end() || found->second != Owner::Module) {
            if (misuse.empty())
                misuse = "output slot " + std::to_string(i) + " holds an array the module did not create";
            continue;
        }
        // operator[] adds a false entry for an array seen for the first time, so only a second
        // slot with the same handle triggers this.
        if (inSlot[output] && misuse.empty())
            misuse = "one array stored in two output slots";
        inSlot[output] = true;
        result.outputs[i] = toMatrix(output);
        result.stored[i] = true;
    }

    // Counts module arrays that were neither stored in a slot nor destroyed, including those left
    // behind when the entry threw.
    for (const auto& entryOf : registry)
        if (entryOf.second == Owner::Module && !inSlot[entryOf.first])
            ++result.arraysUnaccounted;
    result.arraysCreated = arraysCreated;
    result.hostCalls = hostCalls;
    result.misuse = misuse;

    // Frees inputs, inf answers and module arrays alike; it has to come after toMatrix has copied
    // the outputs.
    for (const auto& entryOf : registry)
        delete entryOf.first;
    registry.clear();
    return result;
}

// The limit applies to each created array on its own, not to their sum. The old value is returned
// so that the caller can restore it.
size_t setOutputByteLimit(size_t bytes)
{
    const size_t previous = outputByteLimit;
    outputByteLimit = bytes;
    return previous;
}

uint64_t setAvailableMemory(uint64_t bytes)
{
    const uint64_t previous = availableMemory;
    availableMemory = bytes;
    return previous;
}

// Returns how many queries were made since the previous setting and restarts the count. A negative
// value turns interrupts off, but queries are still counted.
int64_t setInterruptAfter(int64_t queries)
{
    const int64_t asked = interruptQueries;
    interruptAfter = queries;
    interruptQueries = 0;
    return asked;
}

// Requires every offered slot to be filled, so a call with nlhs 0 must still store its one output.
bool succeededCleanly(const CallResult& result)
{
    if (result.failed || result.wroteBeyondSlots || result.arraysUnaccounted != 0 || !result.misuse.empty())
        return false;
    for (bool stored : result.stored)
        if (!stored)
            return false;
    return true;
}

// Stricter than having no leftovers: the module must refuse before it creates any output, since
// arraysCreated also counts arrays it has destroyed.
bool refusedCleanly(const CallResult& result)
{
    return result.failed && !result.message.empty() && result.arraysCreated == 0 && !result.wroteBeyondSlots
        && result.misuse.empty();
}

}  // namespace standin

using standin::ClassId;
using standin::HostError;

extern "C" {

size_t mxGetM(const mxArray* array)
{
    return standin::checked(array, "mxGetM")->rows;
}

size_t mxGetN(const mxArray* array)
{
    const mxArray* a = standin::checked(array, "mxGetN");
    // Only the column count is guarded; mxGetM and mxGetNumberOfElements may be asked of a compact
    // array at any time.
    if (a->compact && !a->converted && standin::misuse.empty())
        standin::misuse = "mxGetN on a compact array before its data was asked for";
    return a->cols;
}

size_t mxGetNumberOfDimensions(const mxArray* array)
{
    return standin::checked(array, "mxGetNumberOfDimensions")->dimensions;
}

size_t mxGetNumberOfElements(const mxArray* array)
{
    const mxArray* a = standin::checked(array, "mxGetNumberOfElements");
    // Derived from the shape, so it can be nonzero for an array whose data pointer is null.
    return a->rows * a->cols;
}

bool mxIsDouble(const mxArray* array)
{
    return standin::checked(array, "mxIsDouble")->classId == ClassId::Double;
}

bool mxIsInt32(const mxArray* array)
{
    return standin::checked(array, "mxIsInt32")->classId == ClassId::Int32;
}

bool mxIsSingle(const mxArray* array)
{
    return standin::checked(array, "mxIsSingle")->classId == ClassId::Single;
}

bool mxIsChar(const mxArray* array)
{
    return standin::checked(array, "mxIsChar")->classId == ClassId::Char;
}

int mxGetString(const mxArray* array, char* buffer, mwSize length)
{
    const mxArray* a = standin::checked(array, "mxGetString");
    // A zero length must leave here, because length - 1 below would wrap around to a huge count.
    // The buffer is left untouched in this case.
    if (a->classId != ClassId::Char || length == 0)
        return 1;
    // Characters past ASCII would take several bytes each in the host's
    // encoding; the stand-in copies ASCII alone and fails on anything else.
    const size_t count = a->storedElements < length - 1 ? a->storedElements : length - 1;
    bool ascii = true;
    for (size_t i = 0; i < count; ++i) {
        uint16_t c;
        std::memcpy(&c, a->data.get() + 2 * i, 2);
        ascii = ascii && c < 128;
        buffer[i] = static_cast<char>(c < 128 ? c : '?');
    }
    buffer[count] = '\0';
    // Strictly less, to leave room for the terminator: "hello" with length 6 gives 0, while with
    // length 4 the buffer holds "hel" and the answer is 1.
    return a->storedElements < length && ascii ? 0 : 1;
}

bool mxIsSparse(const mxArray* array)
{
    return standin::checked(array, "mxIsSparse")->sparse;
}

bool mxIsComplex(const mxArray* array)
{
    return standin::checked(array, "mxIsComplex")->complex;
}

double* mxGetPr(const mxArray* array)
{
    // The handle is const for the module, but the request for data has to be recorded on the array
    // so that later mxGetN calls are accepted.
    mxArray* a = const_cast<mxArray*>(standin::checked(array, "mxGetPr"));
    if (a->classId != ClassId::Double && standin::misuse.empty())
        standin::misuse = "mxGetPr on an array that is not of class double";
    a->converted = true;
    return reinterpret_cast<double*>(a->data.get());
}

double mxGetScalar(const mxArray* array)
{
    // Reads the element whatever the array's form: no conversion is recorded.
    const mxArray* a = standin::checked(array, "mxGetScalar");
    // Comes before the class tests, so an empty array of any class gives 0 without recording
    // misuse, and the null data pointer is not read.
    if (a->storedElements == 0)
        return 0.0;
    if (a->classId == ClassId::Int32) {
        int32_t value;
        std::memcpy(&value, a->data.get(), sizeof value);
        return value;
    }
    if (a->classId != ClassId::Double) {
        if (standin::misuse.empty())
            standin::misuse = "mxGetScalar on an array that is neither double nor int32";
        return 0.0;
    }
    double value;
    std::memcpy(&value, a->data.get(), sizeof value);
    return value;
}

void* mxGetData(const mxArray* array)
{
    mxArray* a = const_cast<mxArray*>(standin::checked(array, "mxGetData"));
    a->converted = true;
    return a->data.get();
}

mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity)
{
    if ((rows < 0 || cols < 0 || complexity != mxREAL) && standin::misuse.empty())
        standin::misuse = "mxCreateDoubleMatrix_700 with a negative size or a complex flag";
    // A negative size is noted as misuse and then treated as 0, so the module runs on and the test
    // sees the report.
    const size_t r = rows < 0 ? 0 : static_cast<size_t>(rows);
    const size_t c = cols < 0 ? 0 : static_cast<size_t>(cols);
    // Dividing the limit avoids the overflow that r * c * 8 could have, and r != 0 avoids dividing
    // by zero. At the default limit of 1073741824 bytes, 1000 rows allow up to 134217 columns.
    if (r != 0 && c > standin::outputByteLimit / 8 / r)
        throw HostError{"Out of memory or dimension too large for the stand-in host.", ""};
    mxArray* array = standin::newArray(ClassId::Double, r, c, r * c);
    standin::registry[array] = standin::Owner::Module;
    ++standin::arraysCreated;
    return array;
}

mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID classId, mxComplexity complexity)
{
    // The double path registers and counts the array itself, so returning here keeps it from being
    // counted twice.
    if (classId == mxDOUBLE_CLASS)
        return mxCreateDoubleMatrix_700(static_cast<int>(rows), static_cast<int>(cols), complexity);
    if ((classId != mxSINGLE_CLASS || complexity != mxREAL) && standin::misuse.empty())
        standin::misuse = "mxCreateNumericMatrix of a class other than double or single, or complex";
    // The same limit as for doubles, with 4 bytes per element, so twice as many singles fit.
    if (rows != 0 && cols > standin::outputByteLimit / 4 / rows)
        throw HostError{"Out of memory or dimension too large for the stand-in host.", ""};
    mxArray* array = standin::newArray(ClassId::Single, rows, cols, rows * cols);
    standin::registry[array] = standin::Owner::Module;
    ++standin::arraysCreated;
    return array;
}

// Null is ignored. Other wrong handles are noted as misuse without a throw, so the module's
// cleanup code continues.
void mxDestroyArray(mxArray* array)
{
    if (array == nullptr)
        return;
    auto found = standin::registry.find(array);
    if (found == standin::registry.end()) {
        if (standin::misuse.empty())
            standin::misuse = "mxDestroyArray of an array that is not alive";
        return;
    }
    if (found->second == standin::Owner::Host) {
        if (standin::misuse.empty())
            standin::misuse = "mxDestroyArray of an array that belongs to the host";
        return;
    }
    // Once erased, the handle is unknown to `checked`, and `call` will not delete the array a
    // second time.
    standin::registry.erase(found);
    delete array;
}

void mexErrMsgTxt(const char* message)
{
    throw HostError{message != nullptr ? message : "", ""};
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    char message[2048];
    va_list arguments;
    va_start(arguments, format);
    // Cuts the text to 2047 characters plus the terminator. The throw below copies it into a
    // std::string, as this buffer ends with the function.
    std::vsnprintf(message, sizeof message, format != nullptr ? format : "", arguments);
    va_end(arguments);
    throw HostError{message, identifier != nullptr ? identifier : ""};
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    (void)prhs;
    // Counted before the request is examined, so refused calls show in hostCalls as well.
    ++standin::hostCalls;
    if (name == nullptr || std::strcmp(name, "inf") != 0 || nrhs != 0 || nlhs != 1)
        throw HostError{"The stand-in host answers only inf, with one output and no input.", ""};
    // Each call builds a new array owned by the host, so a module that passes it to mxDestroyArray
    // causes misuse. The return value is 0 even when the slot is null, so the module has to test
    // the slot.
    plhs[0] = standin::infAnswer ? standin::makeHostArray(*standin::infAnswer) : nullptr;
    return 0;
}

bool mexStandinInterruptPending(void)
{
    if (std::this_thread::get_id() != standin::callingThread)
        standin::interruptAskedElsewhere = true;
    // Takes the count before this query. With interruptAfter 2, the first two queries see 0 and 1
    // and answer false; the third sees 2 and answers true, as do those after it.
    const int64_t asked = standin::interruptQueries++;
    return standin::interruptAfter >= 0 && asked >= standin::interruptAfter;
}

}  // extern "C"

// The stand-in host's machine: its available memory is what the test sets.
uint64_t availableMemoryBytes()
{
    return standin::availableMemory;
}
