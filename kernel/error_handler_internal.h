// Error handler internals shared within the kernel.
#pragma once

// Forgets the registered error tables (they otherwise stay for the process); for tests.
void KwErrorHandler_ResetTables();
