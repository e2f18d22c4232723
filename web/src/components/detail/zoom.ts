export const minZoom = 0.1;
export const maxZoom = 5;

export const zoomOut = (zoom: number, step: number) => Math.max(minZoom, zoom - step);
export const zoomIn = (zoom: number, step: number) => Math.min(maxZoom, zoom + step);

/** 1.005 -> "101%": whole percent, halves upward. */
export const zoomLabel = (zoom: number) => `${Math.round(zoom * 100)}%`;
