// Builds one stage binding in a process of its own, calls every forwarder once in
// the library's order with the values of probe_values.h, and destroys the binding.
// It prints "status=<s> lsid=<l>", then "<entry point> <result>" per call, then
// "done". The binding's tests run it with LD_LIBRARY_PATH pointing at the library
// build they want it to find, which counts only when a process starts.
// The probe's pointers lead nowhere: the virtual stage writes through none of
// them, because its entry points that fill values in (LSX_GetVel) answer only on
// an open connection, and LSX_Disconnect comes before them in the list.

#include "stage/tango_control.h"
#include "tests/stage/probe_values.h"

#include <cstdio>

int main()
{
    {
        TangoControl tango;
        std::printf("status=%d lsid=%d\n", tango.status, tango.lsid);
#define PROBE_VALUE(letter, n) probe::value_##letter(n)
#define PROBE_CALL(name, shape)                                                                    \
    std::printf("LSX_" #name " %d\n", tango.name(TANGO_ARGS(PROBE_VALUE, shape)));
        TANGO_ENTRY_POINTS(PROBE_CALL)
#undef PROBE_CALL
#undef PROBE_VALUE
    }
    std::printf("done\n");
    return 0;
}
