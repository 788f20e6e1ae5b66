/* Matrix products and lighting through recompiled COP2 code: MVMVA with each
   matrix, vector and translation selector (the far-colour one included), with
   and without sf and lm, and NCDS with and without depth cueing. */
#include "gte_guest.h"

static void results(const char* name) {
    put_str(name);
    bios_putchar('\n');
    report("  mac1", MFC2(25));
    report("  mac2", MFC2(26));
    report("  mac3", MFC2(27));
    report("  ir1", MFC2(9));
    report("  ir2", MFC2(10));
    report("  ir3", MFC2(11));
    report("  rgb2", MFC2(22));
    report("  flag", CFC2(31));
}

int main(void) {
    /* Rotation 1, light matrix 2, light colours 1 (all diagonal, 4.12 fixed point). */
    DIAGONAL_MATRIX(0, 1, 2, 3, 4, 0x1000);
    CTC2(5, 1);
    CTC2(6, 2);
    CTC2(7, 3);
    DIAGONAL_MATRIX(8, 9, 10, 11, 12, 0x2000);
    CTC2(13, 0x100);
    CTC2(14, 0x200);
    CTC2(15, 0x300);
    DIAGONAL_MATRIX(16, 17, 18, 19, 20, 0x1000);
    CTC2(21, 0x10);
    CTC2(22, 0x20);
    CTC2(23, 0x30);
    MTC2(0, GTE_PACK(100, 50));
    MTC2(1, -30);
    MTC2(2, GTE_PACK(0x800, -0x400));
    MTC2(3, 0x7FFF);

    GTE_CMD(0x4A080012); /* MVMVA sf, rotation x V0 + TR */
    results("mvmva rt v0 tr");
    GTE_CMD(0x4A0BE412); /* MVMVA sf lm, light matrix x IR, no translation */
    results("mvmva l ir none lm");
    GTE_CMD(0x4A0CA012); /* MVMVA sf, light colours x V1 + background */
    results("mvmva lc v1 bk");
    GTE_CMD(0x4A084012); /* MVMVA sf, rotation x V0 + far colour */
    results("mvmva rt v0 fc");
    GTE_CMD(0x4A008012); /* MVMVA, rotation x V1 + TR, unshifted */
    results("mvmva rt v1 tr nosf");

    /* A unit normal along x lit by a white light along x, colour 80,40,20. */
    MTC2(0, GTE_PACK(0x1000, 0));
    MTC2(1, 0);
    MTC2(6, 0x30204080);
    MTC2(8, 0);
    CTC2(8, GTE_PACK(0x1000, 0));
    CTC2(10, GTE_PACK(0x1000, 0));
    CTC2(12, 0x1000);
    CTC2(13, 0);
    CTC2(14, 0);
    CTC2(15, 0);
    CTC2(21, 0);
    CTC2(22, 0);
    CTC2(23, 0);
    GTE_CMD(0x4A080413); /* NCDS sf lm */
    results("ncds");
    /* Half way towards a green far colour. */
    MTC2(8, 0x800);
    CTC2(22, 0xFF0);
    GTE_CMD(0x4A080413);
    results("ncds cue");
    return 0;
}
