// Pictures a designer pastes or drops to search by: which of a transfer's files is one, and its
// bytes in base64 for the app.

/** The most a picture to search by may weigh; the app decodes it whole. */
export const MOST_PICTURE_BYTES = 20 * 1024 * 1024;
export const PICTURE_TOO_BIG = "This picture is too big to search by (more than 20 MB).";

/** The first picture among a paste's or a drop's files, if any. */
export function pictureIn(files: FileList | readonly File[] | null | undefined): File | null {
  for (const file of Array.from(files ?? [])) {
    if (file.type === "image/png" || file.type === "image/jpeg") return file;
  }
  return null;
}

/** A file's bytes in base64. */
export function base64Of(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error ?? new Error("The picture could not be read."));
    reader.readAsDataURL(file);
  });
}
