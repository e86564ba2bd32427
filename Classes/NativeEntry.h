#pragma once
// The entry points the host side of the app calls, with C linkage. The host runtime's handle
// types are our own small stand-ins: a host passes what it has (the desktop host and the
// driver pass null).
#ifdef __cplusplus
extern "C" {
#endif

typedef struct SproutleHostEnv {
    void* vm;  // the runtime's virtual-machine handle, handed to the plugin layer
} SproutleHostEnv;
typedef void* SproutleHostObject;

// Called once when the library has been loaded: creates the application object.
void sproutle_native_init(SproutleHostEnv* env);

void Java_org_quillon_game_MainActivity_addCoins(SproutleHostEnv* env, SproutleHostObject self, int coins);
void Java_org_quillon_game_MainActivity_awardApkCoins(SproutleHostEnv* env, SproutleHostObject self, const char* key, int coins);
void Java_org_quillon_game_MainActivity_onShareStart(SproutleHostEnv* env, SproutleHostObject self);
void Java_org_quillon_game_MainActivity_onShareComplete(SproutleHostEnv* env, SproutleHostObject self, int platform, int code,
                                                        const char* text);
int Java_org_quillon_game_MainActivity_isAdRemoved(SproutleHostEnv* env, SproutleHostObject self);
void Java_org_quillon_game_MainActivity_onActCreate(SproutleHostEnv* env, SproutleHostObject self);
int Java_org_quillon_game_MainActivity_getMaxLevel(SproutleHostEnv* env, SproutleHostObject self);
void Java_org_quillon_game_MainActivity_showTopDialog(SproutleHostEnv* env, SproutleHostObject self, const char* text);

#ifdef __cplusplus
}
#endif
