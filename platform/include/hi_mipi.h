/* MIPI receiver driver interface: the records and requests of "/dev/hi_mipi".
   The node is reached through the platform's device shim (platform_dev.h). */
#ifndef HI_MIPI_H
#define HI_MIPI_H

#include "hi_type.h"

/* Defines the data a caller passes to the MIPI receiver node: one fixed-size attribute record and
   4-byte values for the reset, mode and clock requests. A caller fills combo_dev_attr_t and hands
   its address to platform_dev_ioctl together with HI_MIPI_SET_DEV_ATTR. Enum values and field
   order are part of that binary layout, so reordering either changes what the driver side reads. */
#define MIPI_LANE_NUM 4
#define COMBO_DEV_ATTR_SIZE 136

typedef unsigned int combo_dev_t;
typedef unsigned int sns_rst_source_t;
typedef unsigned int sns_clk_source_t;

typedef enum HI_ENUM_INT {
  INPUT_MODE_MIPI = 0,
  INPUT_MODE_SUBLVDS = 1,
  INPUT_MODE_LVDS = 2,
  INPUT_MODE_HISPI = 3,
  INPUT_MODE_CMOS = 4,
  INPUT_MODE_BT601 = 5,
  INPUT_MODE_BT656 = 6,
  INPUT_MODE_BT1120 = 7,
  INPUT_MODE_BYPASS = 8,
  INPUT_MODE_BUTT
} input_mode_t;

typedef enum HI_ENUM_INT { MIPI_DATA_RATE_X1 = 0, MIPI_DATA_RATE_X2 = 1, MIPI_DATA_RATE_BUTT } mipi_data_rate_t;

typedef enum HI_ENUM_INT {
  /* Values count up from 0, so RAW_12BIT is 2 and YUV422_PACKED is 8; inserting one in the middle
     renumbers those after it. */
  DATA_TYPE_RAW_8BIT = 0,
  DATA_TYPE_RAW_10BIT,
  DATA_TYPE_RAW_12BIT,
  DATA_TYPE_RAW_14BIT,
  DATA_TYPE_RAW_16BIT,
  DATA_TYPE_YUV420_8BIT_NORMAL,
  DATA_TYPE_YUV420_8BIT_LEGACY,
  DATA_TYPE_YUV422_8BIT,
  DATA_TYPE_YUV422_PACKED,
  DATA_TYPE_BUTT
} data_type_t;

typedef enum HI_ENUM_INT {
  HI_MIPI_WDR_MODE_NONE = 0,
  HI_MIPI_WDR_MODE_VC,
  HI_MIPI_WDR_MODE_DT,
  HI_MIPI_WDR_MODE_DOL,
  HI_MIPI_WDR_MODE_BUTT
} mipi_wdr_mode_t;

typedef enum HI_ENUM_INT { LANE_DIVIDE_MODE_0 = 0, LANE_DIVIDE_MODE_1 = 1, LANE_DIVIDE_MODE_BUTT } lane_divide_mode_t;

typedef struct {
  int x;
  int y;
  unsigned int width;
  unsigned int height;
} img_rect_t;

typedef struct {
  data_type_t input_data_type;
  mipi_wdr_mode_t wdr_mode;
  short lane_id[MIPI_LANE_NUM];
} mipi_dev_attr_t;

/* The combo-device record of the set-device-attributes request: 136 bytes, the tail zero. */
typedef struct {
  combo_dev_t devno;
  input_mode_t input_mode;
  mipi_data_rate_t data_rate;
  img_rect_t img_rect;
  union {
    mipi_dev_attr_t mipi_attr;
    /* The fields before the union take 4 + 4 + 4 + 16 = 28 bytes, so this member fills the union
       to 108 and the record to 136. mipi_attr covers just the first 16 of them; filling it alone
       leaves the tail unset. */
    unsigned char reserved[COMBO_DEV_ATTR_SIZE - 28];
  };
} combo_dev_attr_t;

#ifdef __cplusplus
static_assert(sizeof(combo_dev_attr_t) == COMBO_DEV_ATTR_SIZE, "combo record is 136 bytes");
#else
_Static_assert(sizeof(combo_dev_attr_t) == COMBO_DEV_ATTR_SIZE, "combo record is 136 bytes");
#endif

/* Write requests of the driver's type letter 'm' (direction, size, type, number). */
#define HI_MIPI_SET_DEV_ATTR 0x40886D01u
/* The size field holds 4 here and 0x88 = 136 in the request above, so resizing the record would
   also change its request number. */
#define HI_MIPI_RESET_SENSOR 0x40046D05u
#define HI_MIPI_UNRESET_SENSOR 0x40046D06u
#define HI_MIPI_RESET_MIPI 0x40046D07u
#define HI_MIPI_UNRESET_MIPI 0x40046D08u
#define HI_MIPI_SET_HS_MODE 0x40046D0Bu
#define HI_MIPI_ENABLE_MIPI_CLOCK 0x40046D0Cu
#define HI_MIPI_DISABLE_MIPI_CLOCK 0x40046D0Du
#define HI_MIPI_ENABLE_SENSOR_CLOCK 0x40046D10u
#define HI_MIPI_DISABLE_SENSOR_CLOCK 0x40046D11u

#endif
