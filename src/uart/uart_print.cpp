// Debug printers for frames on the bench: frames on standard output, the
// direction heading on standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "uart_port.h"

namespace {

// A table shows at most this much of a memory frame.
constexpr size_t kTableBytes = 1020;
constexpr size_t kPage = 4096;

uint16_t U16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void TableLines(size_t records, size_t per_line, unsigned width, size_t rec_size, const uint8_t *p,
                void (*cell)(const uint8_t *rec))
{
    size_t cols = records < per_line ? records : per_line;
    if (cols == 0) return;
    uart_print_table_line(unsigned(cols), width, "┌", "┬", "┐");
    for (size_t i = 0; i < records; i += per_line) {
        printf("│");
        for (size_t j = i; j < i + per_line && j < records; j++) cell(p + j * rec_size);
        printf("\n");
    }
    uart_print_table_line(unsigned(cols), width, "└", "┴", "┘");
}

void FlatCell(const uint8_t *r)
{
    for (int i = 0; i < 10; i++) printf(" %02X", r[i]);
    printf("          │");
}

void KeyCell(const uint8_t *r)
{
    size_t k = uart_get_key_size();
    for (size_t i = 0; i < k; i++) printf("%2X", r[i]);
    uint16_t apt = U16(r + k);
    printf(" %5u", unsigned(apt & 0x7FFF));
    printf("(%1u) │", unsigned(apt >> 15));
}

void CodeCell(const uint8_t *r)
{
    uint32_t code = U32(r);
    if (code == 0xFFFFFFFFu)
        printf(" %5u", 99999u);
    else if (code >= 100000)
        printf(" \033[31m%5u\033[0m", code);  // not a code the keypad can enter
    else
        printf(" %5u", code);
    printf(" %5u │", unsigned(U16(r + 4)));
}

void PrintMemory(uint32_t addr, const uint8_t *p, size_t len)
{
    if (len > kTableBytes) len = kTableBytes;
    if (addr >= 0x2F000 && addr <= 0x47FFF) {
        unsigned page = unsigned((addr - 0x2F000) / kPage + 1);
        printf("    Квартиры (страница %u):\n", page);
        if (page == 1) printf("    Легенда:\n");
        printf("│");
        for (size_t i = 0; i < 5 && i < len / 10; i++) printf(" ГМТ ГЗТ ГЮ  ГЗП СПТ СОТ  ИНД С А Номер │");
        printf("\n");
        TableLines(len / 10, 5, 40, 10, p, FlatCell);
    } else if (addr >= 0x48000 && addr <= 0x6CFFF) {
        printf("    Ключи (страница %u):\n", unsigned((addr - 0x48000) / kPage + 1));
        size_t rec = uart_get_key_size() + 2;
        TableLines(len / rec, 5, unsigned(uart_get_key_size() * 2 + 10), rec, p, KeyCell);
    } else if (addr >= 0x6D000 && addr < 0x92000) {
        printf("    Коды открытия (страница %u):\n", unsigned((addr - 0x6D000) / kPage + 1));
        TableLines(len / 6, 15, 13, 6, p, CodeCell);
    } else if (addr == 0x92000) {
        printf("    Общая конфигурация:\n");
        printf("UID устройства:           ");
        for (size_t i = 0; i < 16 && i < len; i++) printf("%02X", p[i]);
        printf("\n");
    } else {
        printf("\n...print_big_array: unknown type");
    }
}

}  // namespace

void uart_print_table_line(unsigned cells, unsigned width, const char *left, const char *mid,
                           const char *right)
{
    char line[1020];
    size_t n = 0;
    auto put = [&](const char *s) {
        size_t l = strlen(s);
        if (n + l >= sizeof line) return false;
        memcpy(line + n, s, l);
        n += l;
        return true;
    };
    bool ok = put(left);
    for (unsigned c = 0; ok && c < cells; c++) {
        for (unsigned w = 0; ok && w < width; w++) ok = put("─");
        if (ok) ok = put(c + 1 < cells ? mid : right);
    }
    line[n] = '\0';
    printf("%s\n", line);
}

void uart_print_frame(const uint8_t *body, const uint8_t *payload, size_t len)
{
    unsigned id = body[0] & 7;
    printf("    %s: ", uart_frame_type_name(id));
    if (id == UART_FRAME_RDL || id == UART_FRAME_WRL) {
        printf("%d bytes on %d address\n\n", int(U16(body) >> 3), int(U32(body + 2)));
    } else if (id == UART_FRAME_CMD) {
        printf("%s ", uart_code_name(body[2]));
        if (len) {
            printf("with data: [");
            for (size_t i = 0; i < len; i++) printf(i ? " %d" : "%d", payload[i]);
            printf("]");
        }
    }
    printf("\n");
}

void print_big_array(const uint8_t *body, const uint8_t *payload, size_t len, UartDirection dir)
{
    if (!body || (len && !payload)) return;
    unsigned id = body[0] & 7;
    bool mem = id == UART_FRAME_RDL || id == UART_FRAME_WRL;
    bool wanted = (id == UART_FRAME_CMD && uart_verbose_cmd) || (mem && uart_verbose_mem) ||
                  (id == UART_FRAME_AU && uart_verbose_audio);
    if (!wanted) return;
    fflush(stdout);
    fputs(dir == UART_RECV ? "\033[36mRecv from UART:\033[0m\n" : "\033[35mSend to UART:\033[0m\n", stderr);
    fflush(stderr);
    if (id == UART_FRAME_AU) {
        printf("    %d audio bytes\n\n", int(len));
    } else if (id == UART_FRAME_CMD || len < 11) {
        uart_print_frame(body, payload, len);
    } else {
        PrintMemory(U32(body + 2), payload, len);
    }
    fflush(stdout);
}
