<?xml version="1.0" encoding="UTF-8"?>
<!-- Fallback public style sheet for the benchmark game when demo/ has none:
     turns any page into plain HTML text, which is all the timing needs. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html><head><title><xsl:value-of select="//title"/></title></head>
    <body><xsl:apply-templates select="*"/></body></html>
  </xsl:template>
  <xsl:template match="*">
    <div class="{local-name()}"><xsl:apply-templates/></div>
  </xsl:template>
  <xsl:template match="a">
    <a href="{@href}"><xsl:apply-templates/></a>
  </xsl:template>
</xsl:stylesheet>
