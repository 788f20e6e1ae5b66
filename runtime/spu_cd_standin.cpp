// Until the sound processor is built, CD audio is taken and dropped.
#include "runtime/spu.h"

void spu_cd_set_volume(int ll, int lr, int rl, int rr) {
    (void)ll;
    (void)lr;
    (void)rl;
    (void)rr;
}

void spu_cd_set_mute(int cd_mute, int xa_mute) {
    (void)cd_mute;
    (void)xa_mute;
}

void spu_cd_cdda(const uint8_t* sector) { (void)sector; }

int spu_cd_xa(const uint8_t* sector) {
    (void)sector;
    return 0;
}
