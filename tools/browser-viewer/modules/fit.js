// The size a picture is drawn at inside an area: as large as fits, its shape kept, whatever size
// the picture came at; nothing while either is empty.
export function fitInside(areaWidth, areaHeight, width, height) {
  if (!(areaWidth > 0 && areaHeight > 0 && width > 0 && height > 0)) return { width: 0, height: 0 };
  const scale = Math.min(areaWidth / width, areaHeight / height);
  return { width: width * scale, height: height * scale };
}
