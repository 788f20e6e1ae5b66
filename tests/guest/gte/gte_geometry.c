/* Projection through recompiled COP2 code: RTPS, RTPT, NCLIP, AVSZ3/AVSZ4, the
   divide overflow, the register file's read rules, and SWC2 into RAM and the
   scratchpad. Vertices arrive by LWC2 from memory, as games load them. */
#include "gte_guest.h"

static uint32_t s_vertices[] = {
    GTE_PACK(100, 50), 0,                                                       /* V0 of RTPS */
    GTE_PACK(0, 0),    0,                                                       /* the RTPT triangle */
    GTE_PACK(-100, 0), 0, GTE_PACK(0, -50), 0, GTE_PACK(0, 0), (uint32_t)-2000, /* behind the camera */
};
static uint32_t s_out[8];

int main(void) {
    /* Identity rotation, the camera 1000 units back, H 200, screen centre 160,120. */
    DIAGONAL_MATRIX(0, 1, 2, 3, 4, 0x1000);
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 1000);
    CTC2(24, 160 << 16);
    CTC2(25, 120 << 16);
    CTC2(26, 200);
    CTC2(27, -0x100);
    CTC2(28, 0xC00000);
    CTC2(29, 0x155);
    CTC2(30, 0x100);

    uint32_t* v = s_vertices;
    LWC2(0, v);
    LWC2(1, v + 1);
    GTE_CMD(0x4A080001); /* RTPS */
    report("rtps sxy2", MFC2(14));
    report("rtps sz3", MFC2(19));
    report("rtps ir1", MFC2(9));
    report("rtps ir2", MFC2(10));
    report("rtps ir3", MFC2(11));
    report("rtps mac0", MFC2(24));
    report("rtps ir0", MFC2(8));
    report("rtps flag", CFC2(31));

    LWC2(0, v + 2);
    LWC2(1, v + 3);
    LWC2(2, v + 4);
    LWC2(3, v + 5);
    LWC2(4, v + 6);
    LWC2(5, v + 7);
    GTE_CMD(0x4A080030); /* RTPT */
    report("rtpt sxy0", MFC2(12));
    report("rtpt sxy1", MFC2(13));
    report("rtpt sxy2", MFC2(14));
    report("rtpt sz0", MFC2(16));
    report("rtpt sz3", MFC2(19));
    report("rtpt flag", CFC2(31));

    GTE_CMD(0x4A000006); /* NCLIP */
    report("nclip mac0", MFC2(24));
    report("nclip flag", CFC2(31));
    GTE_CMD(0x4A00002D); /* AVSZ3 */
    report("avsz3 otz", MFC2(7));
    report("avsz3 mac0", MFC2(24));
    GTE_CMD(0x4A00002E); /* AVSZ4 */
    report("avsz4 otz", MFC2(7));
    report("avsz4 mac0", MFC2(24));

    /* The screen words go to memory as a game builds its drawing packets. */
    SWC2(12, &s_out[0]);
    SWC2(13, &s_out[1]);
    SWC2(14, &s_out[2]);
    SWC2(15, &s_out[3]);
    SWC2(24, &s_out[4]);
    SWC2(14, (uint32_t*)0x1F800010);
    for (int i = 0; i < 5; i++) report("swc2 ram", s_out[i]);
    report("swc2 scratchpad", GUEST_REG32(0x1F800010));

    LWC2(0, v + 8);
    LWC2(1, v + 9);
    GTE_CMD(0x4A080001); /* RTPS behind the camera: SZ3 0, divide overflow */
    report("behind sxy2", MFC2(14));
    report("behind sz3", MFC2(19));
    report("behind mac0", MFC2(24));
    report("behind ir0", MFC2(8));
    report("behind flag", CFC2(31));

    /* Read rules of the register file. */
    MTC2(1, 0x12345678);
    report("vz0", MFC2(1));
    MTC2(1, 0x0000F000);
    report("vz0 negative", MFC2(1));
    SWC2(1, &s_out[5]);
    report("swc2 vz0", s_out[5]);
    MTC2(16, 0xFFFF8000);
    report("sz0", MFC2(16));
    MTC2(30, 0x00010000);
    report("lzcr", MFC2(31));
    MTC2(30, 0xFFFF0000);
    report("lzcr negative", MFC2(31));
    MTC2(28, 0x7FFF);
    report("irgb ir1", MFC2(9));
    report("orgb", MFC2(29));
    MTC2(15, 0x00050005); /* SXYP pushes */
    report("sxyp sxy1", MFC2(13));
    report("sxyp sxy2", MFC2(14));
    CTC2(26, 0x8000);
    report("h", CFC2(26));
    CTC2(31, 0x2000);
    report("flag written", CFC2(31));
    return 0;
}
