/* Forced into raylib's SDL platform when it is built against an SDL2 older
   than 2.0.16 (the console root's 2.0.14). raylib names
   SDL_SetWindowAlwaysOnTop only for an always-on-top window, which the
   program never asks for: a weak reference links and keeps the binary
   loadable on SDL2 builds without it. */
struct SDL_Window;
extern void SDL_SetWindowAlwaysOnTop(struct SDL_Window* window, int on_top) __attribute__((weak));
