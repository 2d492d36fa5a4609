// A deliberate leak of our own, made through the LV2 library's node constructors, as our plug-in
// scanner makes its nodes: a string node that is never freed. Run with the LeakSanitizer
// suppressions, it must still be reported; scripts/sanitize.sh checks that it is, so that the
// suppressions never hide a leak of ours again. Built only under AddressSanitizer.
#include <lilv/lilv.h>

namespace
{
/** What a scan that forgot its lilv_node_free leaves behind. The node is used after it is made,
    so that the call making it stays a call of this function's own (no tail call) and the report
    names this frame. */
__attribute__ ((noinline)) bool forgetAPathNode (LilvWorld* world)
{
    const auto* path = lilv_new_string (world, "/a/folder/of/plug-ins");
    return path != nullptr && lilv_node_is_string (path);
}
} // namespace

int main()
{
    auto* world = lilv_world_new();
    const bool made = forgetAPathNode (world);
    lilv_world_free (world);
    return made ? 0 : 1;
}
