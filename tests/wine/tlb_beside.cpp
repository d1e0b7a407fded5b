// A module with no resources at all: its type library can only come from the file beside it.
extern "C" __declspec(dllexport) int TlbBesideMarker() {
    return 1;
}
