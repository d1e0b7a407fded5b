/* Help context numbers the settings pages ask the viewer for. */
#define IDH_COMMUNICATIONS 1000
#define IDH_MEMORY_RANGES 1001
