/* header_c99.c - the public header on its own compiles as C99 with every
 * pedantic warning an error (a repeated typedef is one), and leaves none of
 * its expansion helpers defined for the host. */
#include "jvop/zyn.h"

#if defined(ZYN_UNPAREN_) || defined(ZYN_OP) || defined(ZYN_OP0)
#error "the public header leaves a helper macro defined"
#endif

int jvop_header_c99_compiles(void);

int jvop_header_c99_compiles(void) { return ZYN_MemCheck_start() == ZYN_NOT_OFFERED; }
